#include "platform/console.h"

#include <signal.h>

#include <csignal>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "platform/terminal.h"

namespace console {

namespace {

ScreenModel Model;
volatile std::sig_atomic_t BreakFlag = 0;
bool InBreak = false;

Terminal& Term() {
  return *CurrentEnv().terminal;
}

void OnStopSignal(int) {
  BreakFlag = 1;
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a pause ends early so the stop is seen soon
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // The final screen may go to a standard error whose reader has gone; that
  // must not turn the run's own exit code into a death by signal.
  signal(SIGPIPE, SIG_IGN);
}

// A stop request takes effect at the next console output.
void ActOnBreak() {
  if (!BreakFlag || InBreak) return;
  BreakFlag = 0;
  InBreak = true;
  Term().Stopping();
  Write("^C");
  EndLine();
  throw RunEnd(ExitStopped);
}

}  // namespace

const ScreenModel& Screen() {
  return Model;
}

void Start() {
  // A stop requested before start-up is acted on at the first output.
  Model = ScreenModel{};
  InBreak = false;
  InstallStopSignals();
  Term().Start(Model);
}

void ClearModel() {
  Model = ScreenModel{};
}

bool BreakPending() {
  return BreakFlag != 0;
}

bool StopUnderway() {
  return BreakFlag != 0 || InBreak;
}

void ActOnStop() {
  ActOnBreak();
}

void Refresh() {
  Term().Refresh();
}

void Write(std::string_view text) {
  ActOnBreak();
  Model.Write(text);
  Term().Flush(false);
}

void EndLine() {
  ActOnBreak();
  Model.NextRow();
  Flush(true);
}

void GoOnNextRow() {
  ActOnBreak();
  Model.GoOnNextRow();
  Flush(true);
}

void SetColour(int colour) {
  Model.SetColour(colour);
}

void GotoXY(int col, int row) {
  Model.GotoXY(col, row);
}

void ClearScreen() {
  Model.Clear();
  // The terminal is cleared too, not just told what changed: keys typed
  // during a wait were echoed by the terminal where we cannot see them.
  Term().Repaint();
}

void ClearEol() {
  Model.ClearEol();
}

void Sound(int hz) {
  const bool wasSilent = Model.soundHz == 0;
  Model.soundHz = hz;
  if (hz > 0) Term().Sound(hz, wasSilent);
}

void NoSound() {
  Model.soundHz = 0;
  Term().NoSound();
}

void Delay(int ms) {
  Flush(true);
  DelayMs(ms);
}

void SetCursorType(int startLine, int endLine) {
  Model.SetCursorType(startLine, endLine);
}

void Flush(bool force) {
  Term().Flush(force);
}

bool Draws() {
  return Term().Draws();
}

void Finish(bool failed) {
  NoSound();
  Term().Finish(failed);
}

std::string ScreenRowTrimmed(int row) {
  return Model.RowTrimmed(row);
}

}  // namespace console

namespace {

class Silent final : public Terminal {
 public:
  void Start(const console::ScreenModel&) override {}
  bool Draws() const override { return false; }
  void Flush(bool) override {}
  void Repaint() override {}
  void Stopping() override {}
  void Sound(int, bool) override {}
  void NoSound() override {}
  void Refresh() override {}
  void Finish(bool) override {}
};

}  // namespace

Terminal& SilentTerminal() {
  static Silent silent;
  return silent;
}
