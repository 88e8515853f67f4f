// Where the screen is shown: the controlling terminal of the run, or
// nothing (a test's terminal keeps only the model).
#pragma once

#include "platform/screen.h"

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Start-up: from now on shows screen, which outlives the run. Forgets
  // what it was believed to show and finds what to draw on.
  virtual void Start(const console::ScreenModel& screen) = 0;
  // Whether the screen is drawn as it changes. Without that, nobody sees
  // a state that a later one writes over before the end.
  virtual bool Draws() const = 0;
  // Draws what changed (rate-limited unless forced).
  virtual void Flush(bool force) = 0;
  // What it shows can no longer be trusted (a clear, keys echoed where we
  // cannot see them): the next draw paints it all.
  virtual void Repaint() = 0;
  // A stop request is acted on: what was typed is discarded.
  virtual void Stopping() = 0;
  // The speaker at hz (more than 0), or silent.
  virtual void Sound(int hz, bool wasSilent) = 0;
  virtual void NoSound() = 0;
  // Draws the whole screen again if the run was continued after a stop by
  // job control.
  virtual void Refresh() = 0;
  // Last output of the process: the final draw, or the final screen as
  // text where a log keeps it (see console::Finish).
  virtual void Finish(bool failed) = 0;
};

// The controlling terminal, drawn on with ANSI sequences, with the stop
// and continue of job control: one per process, as the terminal is.
Terminal& PosixTerminal();

// Shows nothing, sounds nothing and writes nothing at the end: the screen of
// a quiet run (--quiet) stays a model, and the run says only what failed.
Terminal& SilentTerminal();
