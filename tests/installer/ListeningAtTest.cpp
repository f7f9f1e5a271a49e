// Whether the filter listens at its socket: a real connection decides, so a
// socket name that only reads like the filter's path cannot pass for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/linux/webfilter/installer/DirectFilter.h"

namespace norvane::installer {
namespace {

int boundSocket(const std::string& path, bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "a socket path too long for the test: " << path.size();
        return fd;
    }
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
    }
    return fd;
}

TEST(ListeningAtTest, OnlyASocketThatAcceptsAtThatVeryPathCounts) {
    char name[] = "/tmp/nl-XXXXXX";  // short: the forged name must fit a socket address
    const fs::path folder = mkdtemp(name);
    const fs::path filter = folder / "f";
    EXPECT_FALSE(listeningAt(filter)) << "nothing there";

    // A name with a line break that forges a listening row for the filter's
    // path in the kernel's socket table.
    const std::string forged = (folder / "x").string() + "\n0000000000000000: 00000002 00000000 00010000 0001 01 1 " +
                               filter.string();
    ASSERT_LT(forged.size(), sizeof(sockaddr_un::sun_path));
    fs::create_directories(fs::path(forged).parent_path());  // the name's slashes are folders
    const int forger = boundSocket(forged, true);
    EXPECT_FALSE(listeningAt(filter)) << "another socket's name is no proof";

    std::ofstream(filter) << "not a socket";
    EXPECT_FALSE(listeningAt(filter));
    fs::remove(filter);

    const int bound = boundSocket(filter, false);
    EXPECT_FALSE(listeningAt(filter)) << "bound but not listening";
    close(bound);
    fs::remove(filter);

    const int real = boundSocket(filter, true);
    EXPECT_TRUE(listeningAt(filter));
    EXPECT_FALSE(listeningAt(folder / std::string(200, 'a'))) << "a path too long for a socket address";
    close(real);
    close(forger);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace norvane::installer
