// The board scan with its progress display on rows 7 and 8.
#pragma once

void ScanBase();
void ResetScanState();
