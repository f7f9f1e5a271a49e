#pragma once
#include <optional>
#include <string>

namespace norvane {

// What the application knows of the web filter it carries, from the filter's
// manifest in the application's own installation.
struct FilterPackage {
    std::optional<std::string> build;            // nothing when the manifest names none
    std::optional<std::string> machServiceName;  // the filter's socket; nothing: it cannot be reached
    std::string executable;                      // the filter's program as activation installs it
};

class PackagedFilter {
public:
    virtual ~PackagedFilter() = default;
    // Reads the manifest anew; nothing when the application carries no
    // readable filter.
    [[nodiscard]] virtual std::optional<FilterPackage> open() const = 0;
};

}  // namespace norvane
