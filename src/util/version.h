// The program's version, from the one place the build sets it
// (project(VERSION) in CMakeLists.txt, written into version.cpp at
// configure time, so a version bump rebuilds one file).
#pragma once

#include <string_view>

extern const std::string_view VersionText;
