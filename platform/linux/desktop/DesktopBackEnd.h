#pragma once
// The desktop back end of this session: the workspace that follows its
// applications and the screens its shields cover, both from the one family
// DesktopChoice picks. Made once GTK is initialised (the shields draw with
// it, and on Wayland they need GDK's own connection).
#include <memory>

#include "platform/Log.h"
#include "platform/ShieldPanels.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/DesktopChoice.h"

namespace norvane {

struct DesktopBackEnd {
    DesktopFamily family = DesktopFamily::none;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ShieldScreens> screens;
};

// The session's facts as the environment, the session bus and the
// compositor give them.
SessionFacts readSessionFacts();

// The back end for these facts. A family that cannot be reached after all
// (its compositor went between the probe and now) and a session with no
// family leave the stand-ins that show nothing; one log line names the
// desktop and the page learns it from the workspace's reach.
DesktopBackEnd openDesktop(const SessionFacts& facts, LogSink& log);

}  // namespace norvane
