// The program's version, from the one place the build sets it.
#pragma once

#include <string_view>

inline constexpr std::string_view VersionText = MBTALLY_VERSION;
