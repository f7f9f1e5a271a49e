#pragma once
#include <mutex>
#include "platform/Log.h"

namespace norvane {

// The system journal, with the subsystem and category as the fields SUBSYSTEM
// and CATEGORY and the level as the priority. Where no journal listens (no
// socket at /run/systemd/journal/socket; sd_journal_send would drop the entry
// silently) lines go to stderr. Debug lines reach stderr only with
// NORVANE_LOG_DEBUG set, as a journal keeps them but does not show them.
// Safe to use from any thread.
class JournalLogSink final : public LogSink {
public:
    JournalLogSink();
    void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override;

private:
    bool journal = false;
    bool debugToStderr = false;
    std::mutex stderrLock;
};

}  // namespace norvane
