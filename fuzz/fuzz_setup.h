// What every fuzz target shares: a run with the in-process seams on and a
// scratch directory for the files built from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Console in memory, fake clock, no planned faults.
void StartFuzzRun();
// A directory of this process (in /dev/shm when there is one, so that
// flushing to disk costs nothing), with a trailing '/'; removed at exit.
const std::string& ScratchDir();
void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);
// A finding that is not a crash: the fuzzer stops and keeps the input.
[[noreturn]] void Broken(const char* what);
