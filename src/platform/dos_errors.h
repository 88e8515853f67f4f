// The error numbers the run reports: DOS's for what the system refused,
// the run-time library's (100 and up) for what went wrong on the way. One
// number per kind of failure, whatever errno the system gave, so that the
// line in a cron log names what to mend.
#pragma once

enum : int {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyFiles = 4,
  DosAccessDenied = 5,
  DosBadHandle = 6,
  DosLockViolation = 33,
  RtDiskRead = 100,
  RtDiskWrite = 101,
  RtFileNotOpen = 103,
  RtBadNumber = 106,
  RtWriteProtected = 150,
  RtNotReady = 152,
  RtHardware = 162,
  RtOutOfMemory = 203,
};

// The words that follow the number in a "Run-time error" line.
const char* DosErrorText(int code);
