/*
 * Checks how a request path becomes a file below a web root, how the answer reaches the web view,
 * and which MIME type a file name gets. Each fixture test starts from a fresh temporary tree with
 * one file placed beside the root. Path tests go through served and look only at the resolved
 * name, while answer tests hand a RecordingTask to start and then read the calls it logged. They
 * read it right after start returns, so the handler has to answer before that. The MIME test needs
 * no tree.
 */
#include "app/shell/WebSchemeHandler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/MimeTypes.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

// A request as the web view hands it over; records what the handler answers.
class RecordingTask final : public URLSchemeTask {
public:
    // With hasURL false, url() is empty while path() still names a file, so a test can tell a
    // missing URL from a missing file.
    explicit RecordingTask(std::string requestPath, bool hasURL = true) : requestPath(std::move(requestPath)), hasURL(hasURL) {}
    std::optional<std::string> url() const override {
        if (!hasURL) return std::nullopt;
        return "capacitor://localhost" + requestPath;
    }
    std::string path() const override { return requestPath; }
    void didReceiveResponse(const Response& r) override { events.push_back("response"), response = r; }
    // The body grows with each call while events gains one entry, so an answer split into pieces
    // would show up in the order check.
    void didReceiveData(std::string bytes) override { events.push_back("data"), body += bytes; }
    void didFinish() override { events.push_back("finish"); }
    void didFail(Failure f, const std::string&) override { events.push_back("fail"), failure = f; }

    std::string requestPath;
    bool hasURL;
    std::vector<std::string> events;
    Response response;
    std::string body;
    std::optional<Failure> failure;
};

class WebSchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests running at the same time out of each other's tree;
        // remove_all clears what an earlier run may have left under that name.
        base = fs::temp_directory_path() / ("norvane-scheme-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        // The root lies one level below base, so a single ".." is enough to reach secret.txt.
        root = base / "web";
        write("index.html", "<h1>home</h1>");
        write("about.html", "about page");
        write("guide/index.html", "guide");
        write("docs/intro.html", "intro");
        write("app.js", "console.log(1)");
        write("data.unknownext", "??");
        write("space name.txt", "spaced");
        // The percent sign is followed by ".t", which is not a pair of hex digits, so this name
        // cannot be decoded.
        write("100%.txt", "percent");
        write("folder.js/keep", "x");
        std::ofstream(base / "secret.txt") << "outside";
    }
    void TearDown() override { fs::remove_all(base); }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }

    // Gives the resolved name relative to the root. A name does not prove that the file exists:
    // the fallback index is returned unread.
    std::string served(const std::string& path) {
        const auto file = WebSchemeHandler(root, nullptr).resolve(path);
        if (!file) return "<none>";
        return fs::path(*file).lexically_relative(root).string();
    }

    fs::path base, root;
};

TEST_F(WebSchemeHandlerTest, ResolvesCandidatesInOrderWithTheSinglePageFallback) {
    const struct {
        const char* path;
        const char* file;
    } cases[] = {
        {"/", "index.html"},
        {"/about", "about.html"},
        {"/guide", "guide/index.html"},
        {"/guide/", "guide/index.html"},
        {"/docs/", "index.html"},          // no docs/index.html: no extension, so the app's index
        {"/settings/profile", "index.html"},
        {"/app.js", "app.js"},
        {"/missing.js", "<none>"},
        {"/folder.js", "<none>"},          // a folder is skipped, and the name has an extension
        {"/space%20name.txt", "space name.txt"},  // decoded a second time
        {"/100%.txt", "100%.txt"},         // an invalid escape keeps the path as it was
        {"/.hidden", "index.html"},        // a dot file has no extension
    };
    for (const auto& c : cases) EXPECT_EQ(served(c.path), c.file) << c.path;
}

TEST_F(WebSchemeHandlerTest, NeverServesFromOutsideTheRoot) {
    const char* attempts[] = {"/../secret.txt", "/%2e%2e/secret.txt", "/guide/../../secret.txt", "/..",
                              "/../web/index.html/../../secret.txt", "/..%2fsecret.txt", "/../web2/x"};
    // The refusal comes before the fallback: "/.." and "/../web2/x" have no extension, yet do not
    // get the index. The folder web2 also begins with the root's own name, so comparing bare
    // string prefixes would let it through.
    for (const char* path : attempts) EXPECT_EQ(served(path), "<none>") << path;
    // Climbing out and back in stays inside: that is the root's own file.
    EXPECT_EQ(served("/guide/../about.html"), "about.html");
    // An absolute path is appended as a component: root/etc/passwd, which is missing.
    EXPECT_EQ(served("//etc/passwd"), "index.html");
    // The explicit length of 15 keeps the null byte and ".js"; without it the string would end at
    // "/index.html", which exists.
    EXPECT_EQ(served(std::string("/index.html\0.js", 15)), "<none>");
    // A name too long for the file system has to end as no file, not as an exception.
    EXPECT_EQ(served("/" + std::string(100000, 'a') + ".js"), "<none>");
}

TEST_F(WebSchemeHandlerTest, AnswersWithExactlyTheThreeHeadersThenDataThenFinish) {
    WebSchemeHandler handler(root, nullptr);
    RecordingTask task("/app.js");
    handler.start(task);
    EXPECT_EQ(task.events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(task.response.status, 200);
    // The whole map is compared, so an extra header fails too. The length 14 is the byte count of
    // "console.log(1)".
    EXPECT_EQ(task.response.headers, (std::map<std::string, std::string>{
                                         {"Content-Type", "text/javascript"},
                                         {"Content-Length", "14"},
                                         {"Cache-Control", "no-cache"},
                                     }));
    EXPECT_EQ(task.body, "console.log(1)");

    RecordingTask unknown("/data.unknownext");
    handler.start(unknown);
    EXPECT_EQ(unknown.response.headers["Content-Type"], "application/octet-stream");
}

TEST_F(WebSchemeHandlerTest, MissingFilesAndMissingURLsFailAsFileDoesNotExist) {
    WebSchemeHandler handler(root, nullptr);
    // Elements of a braced list are const, so each task is copied to let start change it. The last
    // one has the path "/", which would resolve; only its missing URL makes it fail.
    for (auto task : {RecordingTask("/missing.js"), RecordingTask("/../secret.txt"), RecordingTask("/", false)}) {
        handler.start(task);
        EXPECT_EQ(task.events, std::vector<std::string>{"fail"}) << task.requestPath;
        EXPECT_EQ(task.failure, URLSchemeTask::Failure::fileDoesNotExist);
    }
}

TEST_F(WebSchemeHandlerTest, FallbackIndexThatDoesNotExistFailsOnRead) {
    fs::remove(root / "index.html");
    WebSchemeHandler handler(root, nullptr);
    RecordingTask task("/somewhere");
    // The path has no extension and resolves to the index, so the failure arises on reading. No
    // response is logged before it, which means the file is read before anything is answered.
    handler.start(task);
    EXPECT_EQ(task.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(task.failure, URLSchemeTask::Failure::readFailed);
}

TEST(MimeTypesTest, DatabaseFirstThenWebTableThenOctetStream) {
    struct Database final : ContentTypes {
        std::optional<std::string> mimeTypeForFileName(std::string_view name) const override {
            if (name == "x.html") return "text/html";
            return std::nullopt;
        }
    } database;
    EXPECT_EQ(mimeTypeForFile("/a/x.html", &database), "text/html");
    // The database knows only "x.html", so this falls through to the built-in table, which ignores
    // the case of the extension.
    EXPECT_EQ(mimeTypeForFile("/a/y.WOFF2", &database), "font/woff2");
    EXPECT_EQ(mimeTypeForFile("/a/y.css", nullptr), "text/css");
    EXPECT_EQ(mimeTypeForFile("/a/z.unknown", &database), "application/octet-stream");
    // The name of a dot file is not taken for an extension, so ".js" alone is no script.
    EXPECT_EQ(mimeTypeForFile("/a/.js", nullptr), "application/octet-stream");
}

}  // namespace
}  // namespace norvane
