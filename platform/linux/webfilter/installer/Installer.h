// The installer's two runs, composed of the pieces beside it.
//
// install: everything new is written and read back first (the filter, its
// manifest, its unit, the browser policies) while the running filter goes
// on; the browser policies go in; only then is the old filter replaced (by
// systemd's restart, or stopped and started here without systemd), and the
// new one must say it is ready and listen for the applications. If that
// fails, the old files are put back and the old filter runs again: a failed
// reinstall never leaves less protection than before.
//
// remove (the package's removal script only): stops and disables what was
// installed and deletes what the record names, as long as it is still what
// was placed; takes our keys back out of files shared with others.
#pragma once

#include <sys/types.h>

namespace norvane::installer {

// `user` is the one who asked (pkexec's PKEXEC_UID), whose rules folder is made.
void install(uid_t user);
void remove();

// The user who asked: pkexec's PKEXEC_UID, else root itself when root ran
// this directly.
uid_t invokingUser();

}  // namespace norvane::installer
