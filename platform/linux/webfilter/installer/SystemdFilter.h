// The filter as a systemd service: its unit, written for the installed
// program, and the systemctl steps that make it run (or take it away).
#pragma once

#include <filesystem>
#include <string>

namespace norvane::installer {

namespace fs = std::filesystem;

constexpr const char* unitName = "norvane-webfilter.service";
constexpr const char* unitFolder = "/etc/systemd/system";

// Whether systemd runs this machine.
bool underSystemd();

// The packaged unit's text with ExecStart= naming the installed program.
std::string unitFor(const std::string& packagedUnit, const fs::path& installedProgram);

// Reloads the units, enables the filter's and restarts it (systemd stops the
// running filter and starts the one now in place); then the filter must
// listen at `socket` (unless that is empty: the filter from before, started
// again, filters whether or not it can listen). Throws a Failure naming the step that failed.
void restartUnit(const fs::path& socket);

// For removal: stop (under systemd), disable, and reload after `afterDisable`.
bool stopUnit();
bool disableUnit();
void reloadUnits();

}  // namespace norvane::installer
