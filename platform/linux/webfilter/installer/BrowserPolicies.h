// The browser policies that keep a browser's own defaults from walking around
// the filter, placed with it and taken away with it: Encrypted Client Hello
// (the server name the filter judges is then a shared front's), DNS over
// HTTPS (the system resolver is bypassed) and QUIC / HTTP/3 (the name is
// inside an Initial packet) are turned off. Only these keys; nothing else
// about the browsers changes.
//
// Chromium family: a file of our own, with exactly the three keys, in each
// managed-policy folder (Chromium, Chrome, Brave, Edge, Vivaldi, and the
// Flatpak Chromium's extension folder where Flatpak is installed).
// Firefox: the keys are merged into the system policies.json it reads (never
// replacing it); what each key held before is noted, so removal takes back
// exactly ours and leaves every other key. A policies.json that is not valid
// JSON (or not root's) is left alone and reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvane::installer {

namespace fs = std::filesystem;
class InstallRecord;
class StagedFiles;

using PolicyJson = nlohmann::ordered_json;

// The Chromium family's policy file name and text.
constexpr const char* chromiumPolicyName = "norvane-webfilter.json";
std::string chromiumPolicy();
// Their managed-policy folders below `root` ("/" on a machine).
std::vector<fs::path> chromiumPolicyFolders(const fs::path& root);

// Firefox's keys, merged into `existing` (null when there is no file) over an
// earlier run's note (null when none); the new document and note, or the
// reason the document cannot take them.
struct FirefoxMerge {
    PolicyJson document;
    PolicyJson note;
};
std::optional<FirefoxMerge> mergeFirefoxPolicies(const PolicyJson& existing, const PolicyJson& earlierNote,
                                                 std::string& problem);
// `current` with our keys taken back as `note` says (a key someone changed
// since stays); null when the file was ours and nothing else is left in it.
std::optional<PolicyJson> unmergeFirefoxPolicies(const PolicyJson& current, const PolicyJson& note,
                                                 std::string& problem);
// The policies.json files Firefox reads below `root`: /etc/firefox/policies/
// first (Debian's firefox-esr, Mozilla's builds); where none is there, the
// distribution folders' files that exist (an administrator's own, which a new
// /etc file would hide); where neither, a new /etc file. And where Flatpak is
// installed, the file its Firefox reads (merged too: an administrator may have
// one there).
std::vector<fs::path> firefoxPolicyFiles(const fs::path& root);

class BrowserPolicies {
public:
    BrowserPolicies(fs::path root, InstallRecord& record) : root(std::move(root)), record(record) {}

    // Makes the missing policy folders and writes every policy file whole
    // beside its place, for `files` to commit.
    void stage(StagedFiles& files);
    // After the commit: notes what was merged into each Firefox file.
    void noteMerged();
    // Takes our keys back out of each Firefox file the record names.
    void removeMerged();

private:
    void makeFolders(const fs::path& folder);

    fs::path root;
    InstallRecord& record;
    std::vector<std::pair<fs::path, PolicyJson>> merged;
};

}  // namespace norvane::installer
