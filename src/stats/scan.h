// The board scan with its progress display on rows 7 and 8.
#pragma once

void ScanBase();
// Puts RunCounters, the bar and the watch back to their start state.
void ResetScanState();

// Seam for tests: called after each message and after each board without
// messages, so that rows 7 and 8 can be read while the scan runs.
void SetScanWatch(void (*watch)());
