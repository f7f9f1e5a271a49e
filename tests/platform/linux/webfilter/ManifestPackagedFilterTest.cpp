/*
 * Writes several manifests into a temporary folder and checks what ManifestPackagedFilter makes of
 * them. One package object, created before any manifest exists, serves the whole test, so its
 * answers must come from the file as it is at each call.
 */
#include "platform/linux/webfilter/ManifestPackagedFilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace norvane {
namespace {

namespace fs = std::filesystem;

TEST(ManifestPackagedFilterTest, ReadsWhatTheManifestSaysAndFallsBackOnTheRest) {
    char name[] = "/tmp/norvane-manifest-XXXXXX";
    const fs::path folder = mkdtemp(name);
    const ManifestPackagedFilter package(folder);
    // The temporary stream truncates the old manifest and is closed at the end of the statement,
    // so the next read sees the complete new text.
    const auto write = [&](const std::string& text) { std::ofstream(folder / "norvane-webfilter.json") << text; };

    EXPECT_FALSE(package.open()) << "no manifest";
    write("{\"CFBundleVersion\": ");
    EXPECT_FALSE(package.open()) << "not JSON";

    write(R"({"CFBundleVersion": "3", "NetworkExtension": {"NEMachServiceName": "/run/x.sock"},
              "NorvaneWebFilter": {"installFolder": "/opt/filter", "configurationFolder": "/srv/rules"}})");
    auto read = package.open();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->build, "3");
    EXPECT_EQ(read->machServiceName, "/run/x.sock");
    EXPECT_EQ(read->executable, "/opt/filter/norvane-webfilter");
    EXPECT_EQ(package.configurationFolder(), "/srv/rules");

    // No socket named, a relative folder, a build that is not text.
    write(R"({"CFBundleVersion": 3, "NetworkExtension": {},
              "NorvaneWebFilter": {"installFolder": "filter", "configurationFolder": 7}})");
    read = package.open();
    ASSERT_TRUE(read);
    // A value of the wrong type, here the number 3, leaves its own field empty and does not make
    // open() fail.
    EXPECT_FALSE(read->build);
    EXPECT_FALSE(read->machServiceName);
    EXPECT_EQ(read->executable, std::string(ManifestPackagedFilter::defaultInstallFolder) + "/norvane-webfilter");
    EXPECT_EQ(package.configurationFolder(), ManifestPackagedFilter::defaultConfigurationFolder);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace norvane
