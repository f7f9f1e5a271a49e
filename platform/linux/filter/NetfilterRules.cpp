#include "platform/linux/filter/NetfilterRules.h"

#include "platform/linux/filter/HelperProgram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace norvane {
namespace {

constexpr const char* chain = "NORVANE_WEBFILTER";
// The per-user part of the mangle chain, rewritten as a whole whenever the
// users with rules change.
constexpr const char* usersChain = "NORVANE_WEBFILTER_USERS";

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// What a helper program gets: nothing of the filter's own environment.
char* cleanEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), const_cast<char*>("LC_ALL=C"),
                            nullptr};

}  // namespace

std::string NetfilterRules::programPath(const char* name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        struct stat info {};
        // Root's own program only: a file others could have replaced is not run.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
            !(info.st_mode & (S_IWGRP | S_IWOTH)) && (info.st_mode & S_IXUSR))
            return path;
    }
    return {};
}

NetfilterRules::NetfilterRules(std::uint16_t queue, LogSink& log)
    : queue(queue), filterLog(log, "com.wrenfield.app.WebFilter", "filter") {}

bool NetfilterRules::run(const char* program, const std::vector<std::string>& arguments, bool quiet,
                         const std::string* input) {
    std::vector<std::string> all{program, "-w"};
    all.insert(all.end(), arguments.begin(), arguments.end());

    // The input in a file of its own: written whole before the program starts,
    // so nothing waits on a pipe whatever its size.
    int inputFd = -1;
    if (input) {
        inputFd = memfd_create("norvane-rules", MFD_CLOEXEC);
        bool written = inputFd >= 0;
        for (std::size_t done = 0; written && done < input->size();) {
            const ssize_t n = write(inputFd, input->data() + done, input->size() - done);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        if (!written || lseek(inputFd, 0, SEEK_SET) != 0) {
            filterLog.error(std::string("cannot hand rules to ") + program + ": " + std::strerror(errno));
            if (inputFd >= 0) close(inputFd);
            return false;
        }
    }
    const std::string path = programPath(program);
    std::string error = std::string("cannot run ") + program + ": " + std::strerror(ENOENT);
    const bool ok = !path.empty() && runHelperProgram(path, all, cleanEnvironment, inputFd, quiet, error);
    if (inputFd >= 0) close(inputFd);
    if (!ok && !quiet) {
        filterLog.error(error);
        std::string line = std::string(program) + " failed:";
        for (std::size_t i = 2; i < all.size(); ++i) line += " " + all[i];
        filterLog.error(line);
    }
    return ok;
}

bool NetfilterRules::install(bool takeOver) {
    if (takeOver) {
        std::unique_lock guard(lock);
        bool whole = true;
        for (const char* program : {"iptables", "ip6tables"})
            for (const char* table : {"mangle", "filter"})
                whole = whole && run(program, {"-t", table, "-C", "OUTPUT", "-j", chain}, true);
        if (whole) {
            // Its users' part still feeds the running filter until takeOver().
            present = true;
            handOverPending = true;
            return true;
        }
    }
    remove();
    std::lock_guard guard(lock);
    if (installFor("iptables", false) && installFor("ip6tables", true)) {
        present = true;
        return true;
    }
    for (const char* program : {"iptables", "ip6tables"}) removeFor(program);
    return false;
}

bool NetfilterRules::setUsers(std::set<UserId> next) {
    std::lock_guard guard(lock);
    if (next == users) return true;
    users = std::move(next);
    if (!present || handOverPending) return true;
    // Replaced by another filter: its rules are not ours to change.
    if (!ownsUsers()) return true;
    // Each family in one step: no moment without some user's rules.
    const bool v4 = writeUsers("iptables-restore");
    const bool v6 = writeUsers("ip6tables-restore");
    return v4 && v6;
}

bool NetfilterRules::writeUsers(const char* restoreProgram) {
    const std::string queueNumber = std::to_string(queue);
    // Only our chain: declared (which empties it) and flushed again for
    // back ends that keep a declared chain's rules, then filled.
    std::string input = "*mangle\n:";
    input.append(usersChain).append(" - [0:0]\n-F ").append(usersChain).append("\n");
    char line[256];
    for (const UserId user : users) {
        std::snprintf(line, sizeof line,
                      "-A %s -m owner --uid-owner %u -m limit --limit %d/sec --limit-burst %d"
                      " -j NFQUEUE --queue-num %s --queue-bypass\n-A %s -m owner --uid-owner %u -j DROP\n",
                      usersChain, static_cast<unsigned>(user), userRate, userBurst, queueNumber.c_str(), usersChain,
                      static_cast<unsigned>(user));
        input.append(line);
    }
    std::snprintf(line, sizeof line, "-A %s -m comment --comment norvane-queue-%s\n", usersChain,
                  queueNumber.c_str());
    input.append(line);
    input.append("COMMIT\n");
    return run(restoreProgram, {"--noflush"}, false, &input);
}

bool NetfilterRules::ownsUsers() {
    const std::string mark = "norvane-queue-" + std::to_string(queue);
    return run("iptables", {"-t", "mangle", "-C", usersChain, "-m", "comment", "--comment", mark}, true);
}

bool NetfilterRules::takeOver() {
    std::lock_guard guard(lock);
    if (!handOverPending) return true;
    handOverPending = false;
    const bool v4 = writeUsers("iptables-restore");
    const bool v6 = writeUsers("ip6tables-restore");
    if (v4 && v6) filterLog.notice("took over the packet rules from the filter that ran before");
    return v4 && v6;
}

void NetfilterRules::release() {
    {
        std::lock_guard guard(lock);
        if (present && !ownsUsers()) {
            present = false;
            filterLog.notice("the packet rules feed another filter now: left in place");
            return;
        }
    }
    remove();
}

bool NetfilterRules::installFor(const char* program, bool ipv6) {
    const std::string mask = hex(markMask);
    const std::string drop = hex(dropMark) + "/" + mask;
    const std::string limit = "0:" + std::to_string(queuedPackets);
    const std::string queueNumber = std::to_string(queue);
    const std::vector<std::vector<std::string>> rules = {
        {"-t", "mangle", "-N", chain},
        {"-t", "mangle", "-A", chain, "-m", "conntrack", "--ctdir", "REPLY", "-j", "RETURN"},
        {"-t", "mangle", "-A", chain, "-m", "connmark", "!", "--mark", "0/" + mask, "-j", "RETURN"},
        // Every DNS query is judged, not only a connection's first ones: a
        // resolver may send many on one socket, and none of them gets a mark.
        {"-t", "mangle", "-A", chain, "-p", "udp", "--dport", "53", "-j", usersChain},
        {"-t", "mangle", "-A", chain, "-p", "tcp", "-m", "connbytes", "--connbytes", limit, "--connbytes-dir",
         "original", "--connbytes-mode", "packets", "-j", usersChain},
        {"-t", "mangle", "-A", chain, "-p", "udp", "-m", "connbytes", "--connbytes", limit, "--connbytes-dir",
         "original", "--connbytes-mode", "packets", "-j", usersChain},
        {"-t", "filter", "-N", chain},
        {"-t", "filter", "-A", chain, "-m", "conntrack", "--ctdir", "REPLY", "-j", "RETURN"},
        // A drop verdict's packet carries the mark; its connection keeps it.
        {"-t", "filter", "-A", chain, "-m", "mark", "--mark", drop, "-j", "CONNMARK", "--save-mark", "--nfmask",
         mask, "--ctmask", mask},
        {"-t", "filter", "-A", chain, "-p", "tcp", "-m", "connmark", "--mark", drop, "-j", "REJECT", "--reject-with",
         "tcp-reset"},
        {"-t", "filter", "-A", chain, "-m", "connmark", "--mark", drop, "-j", "REJECT", "--reject-with",
         ipv6 ? "icmp6-port-unreachable" : "icmp-port-unreachable"},
        // The jumps last: nothing is queued before the chains are whole.
        {"-t", "filter", "-I", "OUTPUT", "1", "-j", chain},
        {"-t", "mangle", "-I", "OUTPUT", "1", "-j", chain},
    };
    // The users' chain (made by declaring it) before anything jumps to it.
    if (!writeUsers(ipv6 ? "ip6tables-restore" : "iptables-restore")) return false;
    for (const auto& rule : rules)
        if (!run(program, rule)) return false;
    return true;
}

bool NetfilterRules::installed() {
    std::lock_guard guard(lock);
    for (const char* program : {"iptables", "ip6tables"})
        for (const char* table : {"mangle", "filter"})
            if (!run(program, {"-t", table, "-C", "OUTPUT", "-j", chain}, true)) return false;
    return true;
}

void NetfilterRules::remove() {
    std::lock_guard guard(lock);
    present = false;
    handOverPending = false;
    removeFor("iptables");
    removeFor("ip6tables");
}

void NetfilterRules::removeFor(const char* program) {
    for (const char* table : {"mangle", "filter"}) {
        // A jump may have been added more than once by crashed runs.
        for (int i = 0; i < 16 && run(program, {"-t", table, "-D", "OUTPUT", "-j", chain}, true); ++i) {
        }
        run(program, {"-t", table, "-F", chain}, true);
        run(program, {"-t", table, "-X", chain}, true);
    }
    // Once nothing jumps to it.
    run(program, {"-t", "mangle", "-F", usersChain}, true);
    run(program, {"-t", "mangle", "-X", usersChain}, true);
}

}  // namespace norvane
