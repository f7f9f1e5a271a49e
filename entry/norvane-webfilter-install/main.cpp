// norvane-webfilter-install: installs or replaces the web filter, with the
// browser policies that keep browsers from walking around it, and starts it.
// The application runs it as root through pkexec (polkit action
// com.wrenfield.app.webfilter); it then takes no arguments and trusts nothing
// from its caller but the user id pkexec sets (PKEXEC_UID): not its
// environment, resource limits, signal dispositions, signal mask, terminal or
// process group, all of which pkexec passes on. Everything it installs comes
// from its own folder, which must be root's, as must every folder above it:
//   norvane-webfilter, norvane-webfilter.json   the packaged filter
//   norvane-webfilter.service                   its systemd unit
// It copies the filter into the manifest's "installFolder", makes the
// manifest's "configurationFolder" (root's, 0755) and the user's folder in
// it (<uid>/, the user's, 0700), then enables and restarts the unit; without
// systemd (containers, tests) it stops the filter it started before and
// starts the new one itself. Everything it places is noted in
// <installFolder>/installed.json before it is made.
//
// `norvane-webfilter-install --remove`, for the package's removal script
// only (root, never through pkexec), undoes that. The users' rules stay (the
// package's purge takes them).
// Exit status 0: the filter runs (or is removed); 1: it does not, or the
// one from before runs again, the reason on stderr.
#include <sys/prctl.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InheritedState.h"
#include "platform/linux/webfilter/installer/Installer.h"

int main(int argc, char** argv) {
    using namespace norvane::installer;
    // pkexec asks the kernel to end this program when its caller ends; the
    // caller could then time its exit to stop us between stopping the old
    // filter and starting the new one. Once started, this run finishes.
    prctl(PR_SET_PDEATHSIG, 0);
    // Before anything else: nothing the caller set can end this run half way.
    resetSignals();
    ignoreWriteSignals();
    resetInheritedSettings();
    // What this run has to say reaches the caller once the run is over.
    const int callerErrors = setCallerStreamsAside();
    std::ostringstream said;
    std::streambuf* const caller = std::cerr.rdbuf(said.rdbuf());
    int status = 1;
    try {
        leaveCallersSession();
        // Through pkexec the caller is a user, who chooses nothing.
        if (argc == 2 && std::strcmp(argv[1], "--remove") == 0) remove();
        else if (argc == 1) install(invokingUser());
        else fail("usage: norvane-webfilter-install [--remove]");
        status = 0;
    } catch (const Failure& failure) {
        std::cerr << "norvane-webfilter-install: " << failure.reason << std::endl;
    } catch (const std::exception& exception) {
        std::cerr << "norvane-webfilter-install: " << exception.what() << std::endl;
    }
    std::cerr.rdbuf(caller);
    tellCaller(callerErrors, said.str());
    return status;
}
