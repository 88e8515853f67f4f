// How a run ends early: one exception type, thrown where the end is decided
// and caught once by the run, which shows its line, restores the cursor and
// returns its exit code. The stack always unwinds, so the base and every
// open file close themselves on the way out.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

inline constexpr int ExitDone = 0;
// The run refused or gave up by its own decision.
inline constexpr int ExitRefused = 1;
inline constexpr int ExitStopped = 255;

// What the end shows before its line: nothing, the error beep, or the beep
// and the status marker.
enum class EndLook { Plain, Beep, BeepStatus };

class RunEnd : public std::exception {
 public:
  explicit RunEnd(int exitCode, std::string line = {}, EndLook look = EndLook::Plain)
      : exitCode_(exitCode), line_(std::move(line)), look_(look) {}

  int ExitCode() const { return exitCode_; }
  // Shown on a line of its own; empty when the thrower has drawn its message.
  const std::string& Line() const { return line_; }
  EndLook Look() const { return look_; }
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  int exitCode_;
  std::string line_;
  EndLook look_;
};

// "Run-time error N: meaning on file"; file may be empty.
std::string RunTimeErrorLine(int code, const std::string& file);
[[noreturn]] void ThrowRunTimeError(int code, const std::string& file);

// Runs step and gives back how it ended the run, if it did: a RunEnd it
// threw, or the heap's refusal as run-time error 203. The one place that
// turns a std::bad_alloc into the run's end, wherever the heap refused.
std::optional<RunEnd> EndOf(const std::function<void()>& step);

// Failures that no step tests end the run with their numbered error.
inline void CheckIo(int code, const std::string& file) {
  if (code != 0) ThrowRunTimeError(code, file);
}
