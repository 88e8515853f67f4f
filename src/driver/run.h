// The run from start-up to exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

// The whole run for the command line's parameters (without the program's
// name) in env, installed for its duration: every phase in order, and every
// end caught here. Gives the exit code; nothing of the run outlives the call.
int RunMbTally(const std::vector<std::string>& args, const Env& env);
