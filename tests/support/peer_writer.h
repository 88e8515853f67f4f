// Other writers of a base, as real processes: a BBS or a program built on
// another message-base library that appends a message the way they do,
// under the kind of lock it honours; and the real mbtally started without
// a terminal.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/lock_holder.h"

// Appends one message to the base in dir (with its trailing '/') under the
// lock of that kind, waiting for it: text block, header, receiver record,
// index record, info record, export entry. holdMs keeps the lock that long
// after the info record is read, as a slow writer would. With sawSemaphore,
// it is set when an mbtally run was waiting for the lock meanwhile (its
// semaphore was there). False when a file could not be opened or written.
bool AppendAsAPeer(const std::string& dir, LockKind kind, const std::string& from, int n,
                   int holdMs = 0, bool* sawSemaphore = nullptr);

// Starts mbtally on control in cwd, in a session of its own (no terminal);
// its final screen goes to errFile.
pid_t LaunchMbTally(const std::string& control, const std::string& cwd, const std::string& errFile);
// The exit code of a child, or 128 + the signal that ended it.
int WaitExit(pid_t pid);
