#pragma once
#include <string>
#include <string_view>

namespace norvane {

// Levels of the system's log; "notice" is the default level for state changes.
enum class LogLevel { debug, info, notice, error, fault };

// Where log lines go: the journal, stderr, or a test's capture.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                       std::string_view message) = 0;
};

// A subsystem and category bound to a sink, as the objects of the system log.
class Logger {
public:
    Logger(LogSink& sink, std::string subsystem, std::string category)
        : sink(&sink), subsystem(std::move(subsystem)), category(std::move(category)) {}

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void notice(std::string_view message) const { write(LogLevel::notice, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }
    void write(LogLevel level, std::string_view message) const;

private:
    LogSink* sink;
    std::string subsystem;
    std::string category;
};

// The text of a level as it appears in plain-text logs.
std::string_view levelName(LogLevel level);

}  // namespace norvane
