#include "platform/linux/WindowIdentity.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/linux/DesktopIdentifiers.h"

namespace norvane {
namespace {

bool isText(const std::optional<std::string>& text) {
    return text && !text->empty() && g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr);
}

std::optional<std::string> flatpakId(const std::string& proc) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    const auto path = proc + "/root/.flatpak-info";
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    gchar* name = g_key_file_get_string(file.get(), "Application", "name", nullptr);
    if (!name) return std::nullopt;
    std::string out(name);
    g_free(name);
    return out;
}

// Snaps run their programs from /snap/NAME/REVISION/...
std::optional<std::string> snapName(const std::filesystem::path& exe) {
    auto it = exe.begin();
    if (it == exe.end() || *it != "/") return std::nullopt;
    if (++it == exe.end() || *it != "snap") return std::nullopt;
    if (++it == exe.end()) return std::nullopt;
    return it->string();
}

}  // namespace

ProcessFacts processFacts(int pid) {
    ProcessFacts facts;
    if (pid <= 0) return facts;
    const auto proc = "/proc/" + std::to_string(pid);
    facts.flatpakId = flatpakId(proc);
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(proc + "/exe", error);
    if (!error) {
        facts.snapName = snapName(exe);
        facts.executable = exe.filename().string();
    }
    return facts;
}

std::optional<ApplicationName> applicationName(const ProcessFacts& process, const WindowFacts& window,
                                               const DesktopEntries& entries) {
    const DesktopEntry* entry = nullptr;
    if (isText(process.flatpakId)) entry = entries.byId(*process.flatpakId);
    if (!entry && isText(window.gtkApplicationId)) entry = entries.byId(*window.gtkApplicationId);
    if (!entry && isText(window.wmClass)) entry = entries.byStartupWmClass(*window.wmClass);
    if (!entry && isText(window.wmInstance)) entry = entries.byStartupWmClass(*window.wmInstance);
    if (!entry && isText(window.wmInstance)) entry = entries.byId(*window.wmInstance);
    if (!entry && isText(process.executable)) entry = entries.byProgram(*process.executable);
    if (!entry && isText(window.wmInstance)) entry = entries.byProgram(*window.wmInstance);

    std::optional<std::string> id;
    if (isText(process.flatpakId)) id = process.flatpakId;
    else if (isText(process.snapName)) id = process.snapName;
    else if (entry) id = entry->flatpakId.value_or(entry->id);
    else if (isText(window.gtkApplicationId)) id = window.gtkApplicationId;
    else if (isText(window.wmClass)) id = window.wmClass;
    else if (isText(window.wmInstance)) id = window.wmInstance;
    else if (isText(process.executable)) id = process.executable;
    if (!isText(id)) return std::nullopt;

    ApplicationName out{blockingIdentifier(*id), *id};
    if (entry) out.name = entry->name;
    else if (isText(window.wmClass)) out.name = *window.wmClass;
    return out;
}

}  // namespace norvane
