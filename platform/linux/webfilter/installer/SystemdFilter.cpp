#include "platform/linux/webfilter/installer/SystemdFilter.h"

#include <unistd.h>

#include <sstream>
#include <system_error>

#include "platform/linux/webfilter/installer/ChildProcess.h"
#include "platform/linux/webfilter/installer/DirectFilter.h"
#include "platform/linux/webfilter/installer/Failure.h"

namespace norvane::installer {

namespace {

const char* systemctl() { return access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl"; }

}  // namespace

bool underSystemd() {
    std::error_code error;
    return fs::is_directory("/run/systemd/system", error);
}

std::string unitFor(const std::string& packagedUnit, const fs::path& installedProgram) {
    std::istringstream unit(packagedUnit);
    std::string text;
    for (std::string line; std::getline(unit, line);)
        text += (line.rfind("ExecStart=", 0) == 0 ? "ExecStart=" + installedProgram.string() : line) + "\n";
    return text;
}

void restartUnit(const fs::path& socket) {
    for (const char* verb : {"daemon-reload", "enable", "restart"}) {
        const bool reload = std::string(verb) == "daemon-reload";
        const int status = reload ? runProgram({systemctl(), verb}) : runProgram({systemctl(), verb, unitName});
        if (status != 0) fail(std::string("systemctl ") + verb + " failed (status " + std::to_string(status) + ")");
    }
    // Type=notify: restart returned once the filter said it is ready.
    if (!socket.empty() && !listeningAt(socket)) fail("the filter does not listen at " + socket.string());
}

bool stopUnit() { return runProgram({systemctl(), "stop", unitName}) == 0; }
bool disableUnit() { return runProgram({systemctl(), "disable", unitName}) == 0; }
void reloadUnits() { runProgram({systemctl(), "daemon-reload"}); }

}  // namespace norvane::installer
