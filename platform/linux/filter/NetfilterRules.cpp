#include "platform/linux/filter/NetfilterRules.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace norvane {
namespace {

constexpr const char* chain = "NORVANE_WEBFILTER";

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

bool NetfilterRules::run(const char* program, const std::vector<std::string>& arguments, bool quiet) {
    std::vector<std::string> all{program, "-w"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Expected failures (removing what is not there) stay out of the log.
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const std::string path = programPath(program);
    const int spawned = path.empty() ? ENOENT
                                     : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), cleanEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (!quiet) filterLog.error(std::string("cannot run ") + program + ": " + std::strerror(spawned));
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && !quiet) {
        std::string line = std::string(program) + " failed:";
        for (std::size_t i = 2; i < all.size(); ++i) line += " " + all[i];
        filterLog.error(line);
    }
    return ok;
}

bool NetfilterRules::install() {
    remove();
    if (installFor("iptables", false) && installFor("ip6tables", true)) return true;
    remove();
    return false;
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
        {"-t", "mangle", "-A", chain, "-p", "tcp", "-m", "connbytes", "--connbytes", limit, "--connbytes-dir",
         "original", "--connbytes-mode", "packets", "-j", "NFQUEUE", "--queue-num", queueNumber, "--queue-bypass"},
        {"-t", "mangle", "-A", chain, "-p", "udp", "-m", "connbytes", "--connbytes", limit, "--connbytes-dir",
         "original", "--connbytes-mode", "packets", "-j", "NFQUEUE", "--queue-num", queueNumber, "--queue-bypass"},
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
    for (const auto& rule : rules)
        if (!run(program, rule)) return false;
    return true;
}

bool NetfilterRules::installed() {
    for (const char* program : {"iptables", "ip6tables"})
        for (const char* table : {"mangle", "filter"})
            if (!run(program, {"-t", table, "-C", "OUTPUT", "-j", chain}, true)) return false;
    return true;
}

void NetfilterRules::remove() {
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
}

}  // namespace norvane
