// Texts between the base's code page 437 and UTF-8, the encoding of the
// command line and of the files other programs read (CSV, web pages).
#pragma once

#include <string>
#include <string_view>

// Each byte as the PC shows it.
std::string Utf8FromCp437(std::string_view cp437);
// The code page 437 bytes of a UTF-8 text; a text that is not UTF-8, or
// holds a character the code page lacks, is taken as bytes of the code
// page already.
std::string Cp437FromUtf8(std::string_view utf8);
