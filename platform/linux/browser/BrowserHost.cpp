#include "platform/linux/browser/BrowserHost.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/IpcFrame.h"
#include "platform/linux/browser/CompanionSocket.h"
#include "platform/linux/browser/NativeMessaging.h"

namespace norvane {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Bytes read into `into`; 0 at the end; -1 on an error (EINTR read again).
ssize_t readSome(int fd, std::string& into) {
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) into.assign(buffer.data(), static_cast<std::size_t>(got));
        return got;
    }
}

class Relay {
public:
    explicit Relay(const BrowserHostEnds& ends) : ends(ends) {}
    ~Relay() { disconnect(); }

    int run() {
        tryConnect();
        for (;;) {
            std::array<pollfd, 2> fds{{{ends.fromBrowser, POLLIN, 0}, {app, POLLIN, 0}}};
            const int count = app >= 0 ? 2 : 1;
            const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), app >= 0 ? -1 : ends.retryMilliseconds);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fail("cannot wait for input");
            if (ready == 0) {
                tryConnect();
                continue;
            }
            if (fds[0].revents) {
                const int status = fromBrowser();
                if (status >= 0) return status;
            }
            if (count == 2 && fds[1].revents) {
                const int status = fromApplication();
                if (status >= 0) return status;
            }
        }
    }

private:
    int fail(const std::string& why) {
        if (ends.complain) ends.complain(why);
        return 2;
    }

    void tryConnect() {
        std::string error;
        const int fd = connectTo(ends.application, error);
        if (fd < 0) return;
        if (socketPeerUser(fd) != ::geteuid()) {
            if (ends.complain) ends.complain("the socket at " + ends.application.string() + " is another user's");
            ::close(fd);
            return;
        }
        app = fd;
        appFrames = IpcFrameDecoder{};
        if (!writeAll(app, encodeIpcFrame(ends.hello))) return disconnect();
        if (lastReport && !writeAll(app, encodeIpcFrame(*lastReport))) return disconnect();
    }

    void disconnect() {
        if (app >= 0) ::close(app);
        app = -1;
    }

    // -1: go on; otherwise the host's status.
    int fromBrowser() {
        std::string bytes;
        const auto got = readSome(ends.fromBrowser, bytes);
        if (got == 0) return 0;  // the browser closed the port
        if (got < 0) return fail("cannot read from the browser");
        browserFrames.feed(bytes);
        while (auto message = browserFrames.next()) {
            if (!message->is_object()) return fail("the browser sent something that is not a message");
            if (message->value("type", Json()) == "tab") lastReport = *message;
            if (app >= 0 && !writeAll(app, encodeIpcFrame(*message))) disconnect();
        }
        if (browserFrames.broken()) return fail("the browser sent a broken or oversized message");
        return -1;
    }

    int fromApplication() {
        std::string bytes;
        const auto got = readSome(app, bytes);
        if (got <= 0) {  // the application went away: wait for the next one
            disconnect();
            return -1;
        }
        appFrames.feed(bytes);
        while (auto message = appFrames.next()) {
            if (!message->is_object()) return fail("the application sent something that is not a message");
            const auto frame = encodeNativeMessage(*message);
            if (!frame) return fail("the application sent an oversized message");
            if (!writeAll(ends.toBrowser, *frame)) return fail("cannot write to the browser");
        }
        if (appFrames.broken()) return fail("the application sent a broken or oversized message");
        return -1;
    }

    const BrowserHostEnds& ends;
    int app = -1;
    NativeMessageDecoder browserFrames;
    IpcFrameDecoder appFrames;
    std::optional<Json> lastReport;
};

}  // namespace

int runBrowserHost(const BrowserHostEnds& ends) { return Relay(ends).run(); }

}  // namespace norvane
