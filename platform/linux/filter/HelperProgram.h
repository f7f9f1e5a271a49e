#pragma once
#include <string>
#include <vector>

namespace norvane {

// Runs a helper program (iptables and the like) to its end and tells whether
// it succeeded. The child gets a clean start whatever the filter inherited
// from whoever started it: every signal at its default disposition and none
// blocked, the given environment only, standard input from `inputFd` (or
// /dev/null when it is negative), standard output to /dev/null, standard
// error kept unless `quiet`. Success is an exit status of 0 that was actually
// read: a child that cannot be waited for (an ignored SIGCHLD inherited by the
// filter makes the kernel reap it unseen) counts as a failure, never as
// success. `error` tells why otherwise.
bool runHelperProgram(const std::string& path, const std::vector<std::string>& arguments, char* const environment[],
                      int inputFd, bool quiet, std::string& error);

}  // namespace norvane
