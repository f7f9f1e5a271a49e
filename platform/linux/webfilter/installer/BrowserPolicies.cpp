#include "platform/linux/webfilter/installer/BrowserPolicies.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InstallRecord.h"
#include "platform/linux/webfilter/installer/RootFiles.h"
#include "platform/linux/webfilter/installer/StagedFiles.h"

namespace norvane::installer {

namespace {

using Pointer = PolicyJson::json_pointer;

// Firefox: DNS over HTTPS off and locked; ECH (for DNS over HTTPS and the
// system resolver's HTTPS records alike) and HTTP/3 off, locked, through the
// Preferences policy.
const std::vector<std::pair<std::string, PolicyJson>>& firefoxKeys() {
    static const std::vector<std::pair<std::string, PolicyJson>> keys = {
        {"/policies/DNSOverHTTPS/Enabled", false},
        {"/policies/DNSOverHTTPS/Locked", true},
        {"/policies/Preferences/network.dns.echconfig.enabled", {{"Value", false}, {"Status", "locked"}}},
        {"/policies/Preferences/network.dns.http3_echconfig.enabled", {{"Value", false}, {"Status", "locked"}}},
        {"/policies/Preferences/network.http.http3.enable", {{"Value", false}, {"Status", "locked"}}},
    };
    return keys;
}

// The folders above a key, outermost first ("/policies", "/policies/DNSOverHTTPS").
std::vector<Pointer> parentsOf(const Pointer& key) {
    std::vector<Pointer> parents;
    for (Pointer up = key.parent_pointer(); !up.empty(); up = up.parent_pointer()) parents.insert(parents.begin(), up);
    return parents;
}

// Flatpak's name for this machine's architecture.
std::string flatpakArchitecture() {
    utsname name{};
    if (uname(&name) != 0) return {};
    const std::string machine = name.machine;
    if (machine == "i686" || machine == "i586" || machine == "i386") return "i386";
    if (machine.rfind("armv7", 0) == 0) return "arm";
    return machine;  // x86_64, aarch64
}

bool present(const fs::path& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

// A file's JSON text when it is a regular file of root's that only root can
// change; otherwise the reason.
std::optional<std::string> readPolicyFile(const fs::path& file, std::string& problem) {
    struct stat s {};
    if (lstat(file.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != 0 || writableByOthers(s)) {
        problem = "not a file that only root can change";
        return std::nullopt;
    }
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string chromiumPolicy() {
    return PolicyJson{{"DnsOverHttpsMode", "off"}, {"EncryptedClientHelloEnabled", false}, {"QuicAllowed", false}}
               .dump(2) +
           "\n";
}

std::vector<fs::path> chromiumPolicyFolders(const fs::path& root) {
    std::vector<fs::path> folders = {
        root / "etc/chromium/policies/managed",       // Chromium (Debian, and most distributions)
        root / "etc/opt/chrome/policies/managed",     // Google Chrome
        root / "etc/brave/policies/managed",          // Brave
        root / "etc/opt/edge/policies/managed",       // Microsoft Edge
        root / "etc/opt/vivaldi/policies/managed",    // Vivaldi
    };
    // Flatpak's Chromium reads policies only from its extension point; an
    // unmanaged extension of the system installation is one folder.
    if (const std::string architecture = flatpakArchitecture();
        !architecture.empty() && fs::is_directory(root / "var/lib/flatpak"))
        folders.push_back(root / "var/lib/flatpak/extension/org.chromium.Chromium.Extension.norvane-webfilter" /
                          architecture / "1/policies/managed");
    return folders;
}

std::optional<FirefoxMerge> mergeFirefoxPolicies(const PolicyJson& existing, const PolicyJson& earlierNote,
                                                 std::string& problem) {
    PolicyJson document = existing.is_null() ? PolicyJson::object() : existing;
    if (!document.is_object()) {
        problem = "not a JSON object";
        return std::nullopt;
    }
    const bool earlier = earlierNote.is_object();
    PolicyJson note = {{"created", earlier ? earlierNote.value("created", false) : existing.is_null()},
                       {"keys", earlier && earlierNote.contains("keys") ? earlierNote["keys"] : PolicyJson::object()},
                       {"objects", earlier && earlierNote.contains("objects") ? earlierNote["objects"] : PolicyJson::array()}};
    if (!note["keys"].is_object() || !note["objects"].is_array()) {
        problem = "the earlier note is damaged";
        return std::nullopt;
    }
    for (const auto& [text, value] : firefoxKeys()) {
        const Pointer key(text);
        for (const auto& parent : parentsOf(key)) {
            if (!document.contains(parent)) {
                document[parent] = PolicyJson::object();
                const PolicyJson name = parent.to_string();
                if (std::find(note["objects"].begin(), note["objects"].end(), name) == note["objects"].end())
                    note["objects"].push_back(name);
            } else if (!document[parent].is_object()) {
                problem = parent.to_string() + " is not a JSON object";
                return std::nullopt;
            }
        }
        // What the key held before the first install stays the one to put back.
        if (!note["keys"].contains(text))
            note["keys"][text] = document.contains(key) ? PolicyJson{{"was", document[key]}} : PolicyJson::object();
        document[key] = value;
    }
    return FirefoxMerge{std::move(document), std::move(note)};
}

std::optional<PolicyJson> unmergeFirefoxPolicies(const PolicyJson& current, const PolicyJson& note,
                                                 std::string& problem) {
    if (!current.is_object()) {
        problem = "not a JSON object";
        return std::nullopt;
    }
    PolicyJson document = current;
    const PolicyJson keys = note.is_object() ? note.value("keys", PolicyJson::object()) : PolicyJson::object();
    for (const auto& [text, value] : firefoxKeys()) {
        if (!keys.contains(text)) continue;
        const Pointer key(text);
        if (!document.contains(key) || document[key] != value) continue;  // someone set it since: theirs now
        const PolicyJson& was = keys[text];
        if (was.is_object() && was.contains("was")) {
            document[key] = was["was"];
        } else {
            PolicyJson& parent = document[key.parent_pointer()];
            if (parent.is_object()) parent.erase(key.back());
        }
    }
    const PolicyJson objects = note.is_object() ? note.value("objects", PolicyJson::array()) : PolicyJson::array();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (!it->is_string()) continue;
        const Pointer object(it->get<std::string>());
        if (object.empty() || !document.contains(object) || !document[object].is_object() || !document[object].empty())
            continue;
        PolicyJson& parent = document[object.parent_pointer()];
        if (parent.is_object()) parent.erase(object.back());
    }
    if (note.is_object() && note.value("created", false) && document.empty()) return PolicyJson();
    return document;
}

std::vector<fs::path> firefoxPolicyFiles(const fs::path& root) {
    const fs::path system = root / "etc/firefox/policies/policies.json";
    std::vector<fs::path> files;
    if (present(system)) {
        files.push_back(system);
    } else {
        for (const char* folder : {"usr/lib/firefox-esr/distribution", "usr/lib/firefox/distribution"})
            if (present(root / folder / "policies.json")) files.push_back(root / folder / "policies.json");
        if (files.empty()) files.push_back(system);
    }
    // Firefox's Flatpak cannot see /etc/firefox: it reads the system policies
    // from an unmanaged extension of the system installation.
    if (const std::string architecture = flatpakArchitecture();
        !architecture.empty() && fs::is_directory(root / "var/lib/flatpak"))
        files.push_back(root / "var/lib/flatpak/extension/org.mozilla.firefox.systemconfig" / architecture /
                        "stable/policies/policies.json");
    return files;
}

void BrowserPolicies::makeFolders(const fs::path& folder) {
    for (const auto& missing : missingFolders(folder)) {
        record.folder(missing);
        if (mkdir(missing.c_str(), 0755) != 0 && errno != EEXIST) failSystem(missing);
    }
}

void BrowserPolicies::stage(StagedFiles& files) {
    const std::string policy = chromiumPolicy();
    for (const auto& folder : chromiumPolicyFolders(root)) {
        makeFolders(folder);
        files.stage(folder / chromiumPolicyName, policy, 0644);
    }
    merged.clear();
    for (const auto& file : firefoxPolicyFiles(root)) {
        std::string problem;
        PolicyJson existing;
        mode_t mode = 0644;
        if (present(file)) {
            const auto text = readPolicyFile(file, problem);
            if (text) existing = PolicyJson::parse(*text, nullptr, false);
            if (text && existing.is_discarded()) problem = "not valid JSON";
            struct stat s {};
            if (lstat(file.c_str(), &s) == 0) mode = s.st_mode & 0755;
        }
        std::optional<FirefoxMerge> merge;
        if (problem.empty()) merge = mergeFirefoxPolicies(existing, PolicyJson::parse(record.merged(file).dump()), problem);
        if (!merge) {
            leave(file.string(), problem + "; Firefox's policies were not added to it");
            continue;
        }
        makeFolders(file.parent_path());
        files.stage(file, merge->document.dump(2) + "\n", mode, StagedFiles::Ownership::shared);
        merged.emplace_back(file, std::move(merge->note));
    }
}

void BrowserPolicies::noteMerged() {
    for (const auto& [file, note] : merged) record.setMerged(file, Json::parse(note.dump()));
    merged.clear();
}

void BrowserPolicies::removeMerged() {
    const Json& all = record["merged"];
    if (!all.is_object()) return;
    for (const auto& [name, note] : all.items()) {
        const fs::path file = name;
        if (!present(file)) continue;
        std::string problem;
        const auto text = readPolicyFile(file, problem);
        PolicyJson current = text ? PolicyJson::parse(*text, nullptr, false) : PolicyJson();
        if (text && current.is_discarded()) problem = "not valid JSON";
        std::optional<PolicyJson> left;
        if (problem.empty()) left = unmergeFirefoxPolicies(current, PolicyJson::parse(note.dump()), problem);
        if (!left) {
            leave(file.string(), problem + "; Firefox's policies added by the installer stay in it");
            continue;
        }
        if (left->is_null()) {
            unlink(file.c_str());
            continue;
        }
        struct stat s {};
        const mode_t mode = lstat(file.c_str(), &s) == 0 ? (s.st_mode & 0755) : 0644;
        const fs::path temporary = file.string() + ".new";
        writeVerified(temporary, left->dump(2) + "\n", mode);
        if (rename(temporary.c_str(), file.c_str()) != 0) failSystem(file);
    }
}

}  // namespace norvane::installer
