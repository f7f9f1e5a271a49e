#include "platform/linux/browser/NativeHostManifests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Json.h"

namespace norvane {
namespace {

std::optional<std::string> contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeWhole(const std::filesystem::path& file, const std::string& text) {
    auto temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::string_view rest = text;
    bool ok = true;
    while (ok && !rest.empty()) {
        const auto wrote = ::write(fd, rest.data(), rest.size());
        ok = wrote > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<NativeHostFolder> nativeHostFolders(const std::filesystem::path& home,
                                                const std::optional<std::filesystem::path>& configHome) {
    const auto config = configHome && configHome->is_absolute() ? *configHome : home / ".config";
    std::vector<NativeHostFolder> folders;
    std::error_code error;
    for (const char* profile : {"chromium", "google-chrome", "google-chrome-beta", "BraveSoftware/Brave-Browser",
                                "microsoft-edge", "vivaldi"}) {
        if (std::filesystem::is_directory(config / profile, error))
            folders.push_back({config / profile / "NativeMessagingHosts", false});
    }
    if (std::filesystem::is_directory(home / ".mozilla", error))
        folders.push_back({home / ".mozilla" / "native-messaging-hosts", true});
    return folders;
}

std::string nativeHostManifest(const std::filesystem::path& host, bool firefox) {
    Json manifest{{"name", companionHostName},
                  {"description", "Norvane's browser companion"},
                  {"path", host.string()},
                  {"type", "stdio"}};
    if (firefox)
        manifest["allowed_extensions"] = Json::array({firefoxCompanionId});
    else
        manifest["allowed_origins"] = Json::array({std::string("chrome-extension://") + chromiumCompanionId + "/"});
    return manifest.dump(2) + "\n";
}

std::vector<std::filesystem::path> installNativeHostManifests(const std::vector<NativeHostFolder>& folders,
                                                              const std::filesystem::path& host, LogSink& log) {
    Logger logger(log, "com.wrenfield.app", "browser");
    std::vector<std::filesystem::path> written;
    for (const auto& [folder, firefox] : folders) {
        const auto file = folder / (std::string(companionHostName) + ".json");
        const auto text = nativeHostManifest(host, firefox);
        if (contents(file) == text) continue;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error || !writeWhole(file, text)) {
            logger.error("cannot write the browser host's manifest " + file.string());
            continue;
        }
        logger.notice("wrote the browser host's manifest " + file.string());
        written.push_back(file);
    }
    return written;
}

std::optional<std::filesystem::path> installedBrowserHost() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    auto host = self.parent_path() / "norvane-browser-host";
    if (!std::filesystem::is_regular_file(host, error)) return std::nullopt;
    return host;
}

}  // namespace norvane
