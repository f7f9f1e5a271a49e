// Runs a program by absolute path as a child that starts clean (default
// signal dispositions, nothing blocked) and waits for it.
#pragma once

#include <vector>

namespace norvane::installer {

// Its exit status (128 + the signal when one ended it); -1 when it could not
// be started or waited for: a child whose end is not known never counts as
// one that succeeded.
int runProgram(std::vector<const char*> argv);

}  // namespace norvane::installer
