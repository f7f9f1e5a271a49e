// What a caller hands to the installer through pkexec and must not be able
// to use against it: resource limits (a file size limit that kills it half
// way), signal dispositions and the mask (an ignored SIGCHLD that hides how a
// child ended), the controlling terminal and process group (a ^C or ^Z that
// stops it between stopping the old filter and starting the new one),
// niceness, CPU affinity and the OOM score, and standard streams it never
// reads.
#pragma once

#include <string>

namespace norvane::installer {

// Resource limits as pid 1 has them (the system's defaults), as far as the
// hard limits allow; normal priority and scheduling, every CPU, an OOM score
// adjustment of 0, umask 022.
void resetInheritedSettings();

// Every signal to its default action, nothing blocked.
void resetSignals();

// For the installer itself, after resetSignals: a write past a file size
// limit that could not be raised, or to a caller that stopped reading its
// output, fails as an error instead of ending the run.
void ignoreWriteSignals();

// Moves this run into a session of its own, with no controlling terminal,
// so that nothing the caller's terminal sends reaches it. When this process
// leads its process group (as pkexec run from a shell does) that needs a new
// process: the run goes on in a child, and this process waits for it,
// deaf to the terminal, and ends with its status. Returns in the process
// that goes on.
void leaveCallersSession();

// The caller's standard streams are its own: one it never reads (a full pipe,
// a terminal stopped with ^S) would hold this run, and the lock that every
// other install and the removal wait on, for as long as it likes. Points
// stdin, stdout and stderr (and so every child's) at /dev/null and returns
// the caller's stderr, kept aside (close-on-exec), for `tellCaller`.
int setCallerStreamsAside();

// At the very end of a run: lets go of every other descriptor (the install
// lock among them) and only then writes `text` to the caller's stderr.
void tellCaller(int callerErrors, const std::string& text);

}  // namespace norvane::installer
