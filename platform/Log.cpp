#include "platform/Log.h"

namespace norvane {

void Logger::write(LogLevel level, std::string_view message) const {
    sink->write(level, subsystem, category, message);
}

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "default";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "default";
}

}  // namespace norvane
