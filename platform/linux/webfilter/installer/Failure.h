// What ends an install or a removal: the reason, said on stderr by the
// program. Thrown, so that each step reads as the plain sequence it is.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace norvane::installer {

struct Failure {
    std::string reason;
};

[[noreturn]] inline void fail(const std::string& reason) { throw Failure{reason}; }
[[noreturn]] inline void failSystem(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// Says what is left where a step would otherwise have changed something it
// did not place (a warning on stderr; the run goes on).
void leave(const std::string& what, const std::string& why);

}  // namespace norvane::installer
