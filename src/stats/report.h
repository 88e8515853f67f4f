// The report file.
#pragma once

#include <cstdint>
#include <string>

void WriteReport();
double PercentOf(std::int32_t count, std::int32_t total);
std::string ReportHeadingText();
