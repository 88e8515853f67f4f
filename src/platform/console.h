// The text console: the run's 80x25 screen of PC cells (a ScreenModel),
// which every console operation works on, shown by the terminal of the
// environment the run installed (env.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

// The console is process-wide, as the screen it stands for: one model of
// the screen and one stop flag, which a signal handler sets.
namespace console {

// The run's screen as it is now.
const ScreenModel& Screen();

// Start-up: resets the model, starts the terminal on it and installs the
// stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT).
void Start();
// The model back to its start, drawn nowhere: for a run that only writes
// to the model.
void ClearModel();

void Write(std::string_view text);
void EndLine();
// Ends the row as EndLine does, for a line the screen goes on with on the
// next row by design: a log keeps the two as one line.
void GoOnNextRow();
void SetColour(int colour);  // 0..31; 16 and above blink
void GotoXY(int col, int row);
void ClearScreen();
void ClearEol();
void Sound(int hz);
void NoSound();
void Delay(int ms);
// BIOS cursor type: bit 5 of startLine hides the cursor.
void SetCursorType(int startLine, int endLine);

// Draw what changed (rate-limited unless forced). Called by the layer
// itself at line ends, before delays and at exit.
void Flush(bool force);
// Whether the model is drawn on a terminal as it changes. Without one,
// nobody sees a state that a later one writes over before the end.
bool Draws();
// Last output of the process: final draw, or without a terminal the final
// screen as plain text on standard error. A failed run on a terminal whose
// standard error is not that terminal writes the screen there too.
void Finish(bool failed = false);

// The stop request (SIGINT and friends) as the console layer sees it.
bool BreakPending();
// A stop requested or being acted on: waits for the terminal end soon.
bool StopUnderway();
// A pending stop ends the run here (RunEnd, 255), as at the next output.
// For waits that write nothing, once they have tidied up.
void ActOnStop();
// Draws the whole screen again if the run was continued after a stop by
// job control (fg); for waits that write nothing.
void Refresh();

// A row of the screen without trailing blanks (ScreenModel::RowTrimmed).
std::string ScreenRowTrimmed(int row);

}  // namespace console
