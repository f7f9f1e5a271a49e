// The browser policies' text and the Firefox merge: our keys go in beside
// every other key, what they held before is noted, and removal puts exactly
// that back (a key changed since stays; a file that was ours alone goes).
#include "platform/linux/webfilter/installer/BrowserPolicies.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace norvane::installer {
namespace {

const PolicyJson lockedOff = {{"Value", false}, {"Status", "locked"}};

PolicyJson withOurKeys(PolicyJson document) {
    document["policies"]["DNSOverHTTPS"]["Enabled"] = false;
    document["policies"]["DNSOverHTTPS"]["Locked"] = true;
    for (const char* name :
         {"network.dns.echconfig.enabled", "network.dns.http3_echconfig.enabled", "network.http.http3.enable"})
        document["policies"]["Preferences"][name] = lockedOff;
    return document;
}

TEST(BrowserPoliciesTest, ChromiumPolicyHasExactlyTheThreeKeys) {
    EXPECT_EQ(PolicyJson::parse(chromiumPolicy()),
              PolicyJson({{"DnsOverHttpsMode", "off"}, {"EncryptedClientHelloEnabled", false}, {"QuicAllowed", false}}));
}

TEST(BrowserPoliciesTest, ChromiumFamilyFoldersAreUnderTheRoot) {
    const auto folders = chromiumPolicyFolders("/r");
    for (const char* folder : {"/r/etc/chromium/policies/managed", "/r/etc/opt/chrome/policies/managed",
                               "/r/etc/brave/policies/managed", "/r/etc/opt/edge/policies/managed",
                               "/r/etc/opt/vivaldi/policies/managed"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path(folder)), folders.end()) << folder;
}

struct MergeCase {
    const char* name;
    PolicyJson before;  // null: no file
};
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class FirefoxMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FirefoxMergeTest, MergedThenTakenBackLeavesWhatWasThere) {
    const MergeCase& c = GetParam();
    std::string problem;
    const auto merge = mergeFirefoxPolicies(c.before, PolicyJson(), problem);
    ASSERT_TRUE(merge) << problem;
    EXPECT_EQ(merge->document, withOurKeys(c.before.is_null() ? PolicyJson::object() : c.before));
    // A second install merges over its own keys and keeps the first note.
    const auto again = mergeFirefoxPolicies(merge->document, merge->note, problem);
    ASSERT_TRUE(again) << problem;
    EXPECT_EQ(again->document, merge->document);
    EXPECT_EQ(again->note, merge->note);
    const auto left = unmergeFirefoxPolicies(again->document, again->note, problem);
    ASSERT_TRUE(left) << problem;
    EXPECT_EQ(*left, c.before);  // null: the file was ours and goes
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirefoxMergeTest,
    ::testing::Values(
        MergeCase{"NoFile", PolicyJson()},
        MergeCase{"OtherPolicies", PolicyJson::parse(R"({"policies": {"DisableTelemetry": true}, "x": [1]})")},
        MergeCase{"AdministratorsDoH",
                  PolicyJson::parse(R"({"policies": {"DNSOverHTTPS": {"Enabled": true, "ProviderURL": "https://d/"}}})")},
        MergeCase{"AdministratorsPreferences",
                  PolicyJson::parse(R"({"policies": {"Preferences": {"network.http.http3.enable": true,
                                                                     "browser.a": {"Value": 1}}}})")},
        MergeCase{"EmptyObject", PolicyJson::object()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserPoliciesTest, KeepsTheOrderOfTheAdministratorsKeys) {
    std::string problem;
    const auto merge = mergeFirefoxPolicies(PolicyJson::parse(R"({"z": 1, "policies": {"b": 1, "a": 2}})"), {}, problem);
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->document.begin().key(), "z");
    EXPECT_EQ(merge->document["policies"].begin().key(), "b");
}

TEST(BrowserPoliciesTest, AFileThatCannotTakeTheKeysIsLeftAlone) {
    for (const char* text : {R"([1, 2])", R"("text")", R"({"policies": []})", R"({"policies": {"DNSOverHTTPS": true}})",
                             R"({"policies": {"Preferences": "x"}})"}) {
        std::string problem;
        EXPECT_FALSE(mergeFirefoxPolicies(PolicyJson::parse(text), {}, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

TEST(BrowserPoliciesTest, AKeyChangedSinceStaysAndSoDoesTheFile) {
    std::string problem;
    const auto merge = mergeFirefoxPolicies(PolicyJson(), {}, problem);
    ASSERT_TRUE(merge);
    PolicyJson edited = merge->document;
    edited["policies"]["DNSOverHTTPS"]["Enabled"] = true;  // the administrator's choice since
    const auto left = unmergeFirefoxPolicies(edited, merge->note, problem);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, PolicyJson::parse(R"({"policies": {"DNSOverHTTPS": {"Enabled": true}}})"));
}

TEST(BrowserPoliciesTest, KeysAddedBesideOursSurviveRemoval) {
    std::string problem;
    const auto merge = mergeFirefoxPolicies(PolicyJson(), {}, problem);
    ASSERT_TRUE(merge);
    PolicyJson edited = merge->document;
    edited["policies"]["Preferences"]["browser.b"] = {{"Value", 2}};
    const auto left = unmergeFirefoxPolicies(edited, merge->note, problem);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, PolicyJson::parse(R"({"policies": {"Preferences": {"browser.b": {"Value": 2}}}})"));
}

class FirefoxFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/norvane-policies-XXXXXX";
        root = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(root); }
    void touch(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "{}";
    }
    fs::path root;
};

TEST_F(FirefoxFilesTest, TheSystemFileWhenThereIsOneElseTheDistributionsElseANewSystemFile) {
    const fs::path system = root / "etc/firefox/policies/policies.json";
    EXPECT_EQ(firefoxPolicyFiles(root), std::vector<fs::path>{system});
    touch("usr/lib/firefox-esr/distribution/policies.json");
    touch("usr/lib/firefox/distribution/policies.json");
    // A new /etc file would hide the administrator's distribution files: they take the keys.
    EXPECT_EQ(firefoxPolicyFiles(root),
              (std::vector<fs::path>{root / "usr/lib/firefox-esr/distribution/policies.json",
                                     root / "usr/lib/firefox/distribution/policies.json"}));
    touch("etc/firefox/policies/policies.json");
    EXPECT_EQ(firefoxPolicyFiles(root), std::vector<fs::path>{system});
}

TEST_F(FirefoxFilesTest, FlatpaksFirefoxReadsItsSystemExtension) {
    fs::create_directories(root / "var/lib/flatpak");
    const auto files = firefoxPolicyFiles(root);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], root / "etc/firefox/policies/policies.json");
    const std::string flatpak = files[1].string();
    EXPECT_EQ(flatpak.rfind((root / "var/lib/flatpak/extension/org.mozilla.firefox.systemconfig/").string(), 0), 0u);
    EXPECT_EQ(files[1].filename(), "policies.json");
    EXPECT_EQ(files[1].parent_path().parent_path().filename(), "stable");
}

}  // namespace
}  // namespace norvane::installer
