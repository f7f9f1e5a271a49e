/*
 * Sends log lines to the systemd journal, or to stderr when there is no journal or the send fails.
 * The constructor settles once whether a journal socket exists and whether debug lines may reach
 * stderr. Writing then reads both flags without a lock and takes the mutex only around the stderr
 * output.
 */
#include "platform/linux/system/JournalLogSink.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace norvane {
namespace {

int priority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

}  // namespace

JournalLogSink::JournalLogSink() {
    struct stat info {};
    journal = stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
    debugToStderr = std::getenv("NORVANE_LOG_DEBUG") != nullptr;
}

void JournalLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
    if (journal) {
        // The %s formats need null-terminated text, which a string_view does not promise, hence
        // the copies.
        const std::string text(message), sub(subsystem), cat(category);
        if (sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority(level), "SUBSYSTEM=%s", sub.c_str(),
                            "CATEGORY=%s", cat.c_str(), "SYSLOG_IDENTIFIER=norvane", nullptr) == 0)
            return;
    }
    if (level == LogLevel::debug && !debugToStderr) return;
    // The line is built whole before locking, which keeps the lock short.
    const std::string line = std::string(levelName(level)) + " [" + std::string(subsystem) + ":" +
                             std::string(category) + "] " + std::string(message) + "\n";
    std::lock_guard guard(stderrLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace norvane
