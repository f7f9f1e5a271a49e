/*
 * Drives PolkitFilterActivation with small shell scripts in place of the real installer and of
 * pkexec. The fixture lays out an "app" folder with a manifest of build 2 and an empty "installed"
 * folder; a test calls use() to build the activation, writes a script with installer(), and
 * submit() runs the loop until the request has finished or failed. The exit status, the signal or
 * the script's error output then shows up in the recorded Outcome. Most tests run the installer
 * directly and need root, while the pkexec one passes its own program.
 */
#include "platform/linux/webfilter/PolkitFilterActivation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Json.h"
#include "tests/platform/linux/webfilter/TestLoop.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// A packaged filter whose installer is a stand-in script, and a folder the
// filter counts as installed in.
class PolkitFilterActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/norvane-activation-XXXXXX";
        folder = mkdtemp(name);
        fs::create_directories(folder / "app");
        fs::create_directories(folder / "installed");
        writeManifest(folder / "app", "2");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The manifest names the test's own "installed" folder as the install folder, so the
    // activation looks there for an installed build and not in a system folder.
    void writeManifest(const fs::path& where, const std::string& build) {
        std::ofstream(where / "norvane-webfilter.json")
            << Json{{"CFBundleVersion", build}, {"NorvaneWebFilter", {{"installFolder", (folder / "installed").string()}}}}
                   .dump();
    }
    void installer(const std::string& script) {
        const auto path = folder / "app/norvane-webfilter-install";
        // The stream is a temporary and closes at the end of this statement. That matters because
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        chmod(path.c_str(), 0755);
    }

    struct Outcome {
        bool approval = false;
        std::optional<long> finished;
        std::optional<std::string> failed;
        std::optional<std::pair<std::string, std::string>> replacing;
    };
    // Records which callbacks fired. The replacement answer is given by the caller and captured by
    // value, while the outcome is captured by reference and filled in as the loop runs the
    // callbacks. Approval and replacement do not end the wait; a finish or a failure does.
    Outcome submit(FilterActivation::ReplacementAction answer = FilterActivation::ReplacementAction::replace) {
        Outcome outcome;
        FilterActivation::Answers answers;
        answers.actionForReplacing = [&, answer](const std::string& installed, const std::string& packaged) {
            outcome.replacing = {installed, packaged};
            return answer;
        };
        answers.needsUserApproval = [&] { outcome.approval = true; };
        answers.didFinish = [&](long result) { outcome.finished = result; };
        answers.didFail = [&](const std::string& error) { outcome.failed = error; };
        activation->submit(std::move(answers));
        EXPECT_FALSE(outcome.finished || outcome.failed) << "answered inside submit()";
        EXPECT_TRUE(loop.runUntil([&] { return outcome.finished || outcome.failed; }));
        return outcome;
    }

    fs::path folder;
    test::ThreadedTestLoop loop;
    std::optional<ManifestPackagedFilter> package;
    std::optional<PolkitFilterActivation> activation;

    void use(const fs::path& packaged, std::optional<std::string> pkexec = std::nullopt) {
        // The activation was built on the current package, so it is destroyed before emplace
        // replaces that package.
        activation.reset();
        package.emplace(packaged);
        activation.emplace(loop, *package, std::move(pkexec));
    }
};

TEST_F(PolkitFilterActivationTest, TheInstallersExitIsTheOutcome) {
    if (geteuid() != 0) GTEST_SKIP() << "as a user the installer runs through pkexec";
    use(folder / "app");
    installer("exit 0");
    auto outcome = submit();
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_FALSE(outcome.approval) << "root needs no approval";
    EXPECT_FALSE(outcome.replacing) << "nothing installed yet";

    // Two lines go to the error output and the last one is expected as the failure text. The
    // scripts after this print nothing, so there the text is made from the exit status or the
    // signal.
    installer("echo 'first line' >&2\necho 'norvane-webfilter-install: no user 5' >&2\nexit 1");
    EXPECT_EQ(submit().failed, "norvane-webfilter-install: no user 5");
    installer("exit 3");
    EXPECT_EQ(submit().failed, "the installer failed (status 3)");
    // $$ is the shell's own process id, so the script ends by signal 9 and has no exit status to
    // report.
    installer("kill -9 $$");
    EXPECT_EQ(submit().failed, "the installer was killed (signal 9)");
}

TEST_F(PolkitFilterActivationTest, AnInstalledFilterOfAnotherBuildIsReplacedOnlyWhenTheAnswerSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "as a user the installer runs through pkexec";
    use(folder / "app");
    installer("touch " + (folder / "ran").string());
    writeManifest(folder / "installed", "1");
    // With a manifest of build 1 and a program file in place, the folder counts as holding an
    // installed filter. In the test above it was empty and no replacement question came.
    std::ofstream(folder / "installed/norvane-webfilter") << "";

    auto kept = submit(FilterActivation::ReplacementAction::cancel);
    EXPECT_EQ(kept.replacing, std::make_pair(std::string("1"), std::string("2")));
    EXPECT_EQ(kept.failed, "the installed filter was kept");
    // The script would have created this file, so its absence shows that cancelling stopped the
    // request before the installer started.
    EXPECT_FALSE(fs::exists(folder / "ran"));

    auto replaced = submit();
    EXPECT_EQ(replaced.finished, 0);
    EXPECT_TRUE(fs::exists(folder / "ran"));
}

TEST_F(PolkitFilterActivationTest, ARequestWhileTheInstallerRunsJoinsThatRun) {
    if (geteuid() != 0) GTEST_SKIP() << "as a user the installer runs through pkexec";
    use(folder / "app");
    installer("echo run >> " + (folder / "runs").string() + "\nexit 4");
    std::vector<std::string> failures;
    // Both requests are submitted before the loop is turned, so the second arrives before the end
    // of the first run can be handled. Setting didFail alone is enough here: nothing is installed,
    // root needs no approval, and the script exits with 4.
    for (int i = 0; i < 2; ++i) {
        FilterActivation::Answers answers;
        answers.didFail = [&](const std::string& error) { failures.push_back(error); };
        activation->submit(std::move(answers));
    }
    EXPECT_TRUE(loop.runUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures, std::vector<std::string>(2, "the installer failed (status 4)"));
    std::ifstream runs(folder / "runs");
    // The script appends one line per run, so a single line next to two recorded failures shows
    // that one run answered both requests.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(runs), {}), "run\n");
    // Once it ended, the next request runs the installer again.
    submit();
    std::ifstream again(folder / "runs");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "run\nrun\n");
}

TEST_F(PolkitFilterActivationTest, ThroughPkexecTheUserApprovesOrNot) {
    // A stand-in for pkexec: answers with the status in the file "status",
    // else runs the installer as pkexec would.
    const auto pkexec = folder / "pkexec";
    std::ofstream(pkexec) << "#!/bin/sh\n"
                          << "if [ -f " << (folder / "status").string() << " ]; then\n"
                          << "  echo 'Error executing command as another user: Not authorized' >&2\n"
                          << "  exit $(cat " << (folder / "status").string() << ")\nfi\n"
                          << "exec \"$@\"\n";
    chmod(pkexec.c_str(), 0755);
    // Naming the pkexec program sends the request through it even for root, so this test needs no
    // skip.
    use(folder / "app", pkexec.string());
    installer("exit 0");

    auto approved = submit();
    EXPECT_TRUE(approved.approval) << "the prompt is up while pkexec runs";
    EXPECT_EQ(approved.finished, 0);
    std::ofstream(folder / "status") << "126";
    EXPECT_EQ(submit().failed, "the authentication was dismissed");
    std::ofstream(folder / "status") << "127";
    EXPECT_EQ(submit().failed, "Error executing command as another user: Not authorized");
}

TEST_F(PolkitFilterActivationTest, NoPackagedFilterFailsWithoutRunningAnything) {
    // The folder does not exist, so the request fails on the missing manifest before root or
    // pkexec could matter, and no skip is needed.
    use("/nonexistent");
    EXPECT_NE(submit().failed.value_or("").find("the application carries no filter"), std::string::npos);
}

}  // namespace
}  // namespace norvane
