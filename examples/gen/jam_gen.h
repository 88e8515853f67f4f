// A made-up JAM area (or many) for benchmarks and large tests: the same
// areas for the same options on every run, shaped like echomail that
// tossers write (an address, the names, a subject, MSGID and PID in each
// header; a few records removed and headers deleted).
#pragma once

#include <cstdint>
#include <string>

struct JamGenOptions {
  std::uint64_t messages = 10000;  // index records per area, removed ones included
  std::uint32_t writers = 200;     // distinct sender names
  std::uint32_t subjects = 600;    // distinct subjects
  std::uint32_t areas = 1;
  std::uint32_t seed = 1;
  std::uint32_t removedPerMille = 5;  // index records 0xFFFFFFFF
  std::uint32_t deletedPerMille = 5;  // headers with the DELETED bit
  std::uint32_t textBytes = 64;       // bytes of each message's text
};

// The name of area number i (0-based) of areas: name itself when there is
// one, else name-001, name-002, ...
std::string JamGenAreaName(const std::string& name, std::uint32_t i, std::uint32_t areas);
// Writes the areas' four files into dir (empty or ending in '/'), replacing
// files of those names; false with the reason in error when a file cannot
// be written.
bool WriteJamAreas(const std::string& dir, const std::string& name, const JamGenOptions& options,
                   std::string& error);
