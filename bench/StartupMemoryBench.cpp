// Start-up time and memory of Norvane against WebKitGTK's own MiniBrowser
// showing the same web application, alternating runs, medians of each.
//
// Start-up: from the moment the process is started to the moment its window
// carries the title that the page's first render sets. For Norvane that
// render's first act is the page's first plugin call ("Window" "setChrome",
// which titles the window); MiniBrowser titles its window with the page's
// document title, which the same render sets just before the load event.
// Memory: the proportional set size (PSS) of the process and every process
// below it (WebKit's web and network processes), once the title is there
// and the page has settled.
//
// Run on a display without a window manager (run-under-x.sh), so windows are
// direct children of the root window:
//   norvane_startup_bench <norvane> <MiniBrowser> <url for MiniBrowser> [runs]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string windowTitle(Display* display, Window window) {
    static const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// PIDs of `root` and everything below it.
std::vector<pid_t> processTree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        std::ifstream children("/proc/" + std::to_string(tree[i]) + "/task/" + std::to_string(tree[i]) + "/children");
        pid_t child = 0;
        while (children >> child) tree.push_back(child);
    }
    return tree;
}

long pssKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    return 0;
}

struct Run {
    double seconds = 0;
    long pss = 0;
};

// Starts `argv`, waits for a window whose title begins with `title`, lets the
// page settle, sums the PSS of the process tree, then ends the process.
std::optional<Run> measure(Display* display, const std::vector<std::string>& argv, const std::string& title) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        setpgid(0, 0);
        execv(args[0], args.data());
        _exit(127);
    }
    std::vector<Window> watched;
    std::optional<Run> run;
    const auto deadline = start + std::chrono::seconds(60);
    while (!run && Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Window candidate = None;
            if (event.type == CreateNotify) {
                candidate = event.xcreatewindow.window;
                XSelectInput(display, candidate, PropertyChangeMask);
                watched.push_back(candidate);
            } else if (event.type == PropertyNotify) {
                candidate = event.xproperty.window;
            }
            // Checked right after selecting too: the title may already be set.
            if (candidate != None && windowTitle(display, candidate).rfind(title, 0) == 0) {
                run = Run{std::chrono::duration<double>(Clock::now() - start).count(), 0};
                break;
            }
        }
        if (!run) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (run) {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // let the page settle before weighing it
        for (pid_t p : processTree(pid)) run->pss += pssKiB(p);
    }
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its helpers go too
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <norvane> <MiniBrowser> <url> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::vector<double> norvaneTime, browserTime, norvanePss, browserPss;
    // One run of each first, not counted: both then start with warm file caches.
    measure(display, {argv[1]}, "Today");
    measure(display, {argv[2], argv[3]}, "Today");
    for (int i = 0; i < runs; ++i) {
        const auto norvane = measure(display, {argv[1]}, "Today");
        const auto browser = measure(display, {argv[2], argv[3]}, "Today");
        if (!norvane || !browser) {
            std::fprintf(stderr, "run %d: %s never showed the page\n", i + 1, norvane ? "MiniBrowser" : "Norvane");
            return 1;
        }
        norvaneTime.push_back(norvane->seconds * 1000);
        browserTime.push_back(browser->seconds * 1000);
        norvanePss.push_back(norvane->pss / 1024.0);
        browserPss.push_back(browser->pss / 1024.0);
        std::printf("run %2d: Norvane %6.0f ms %6.1f MiB   MiniBrowser %6.0f ms %6.1f MiB\n", i + 1, norvaneTime.back(),
                    norvanePss.back(), browserTime.back(), browserPss.back());
    }
    const double nt = median(norvaneTime), bt = median(browserTime), np = median(norvanePss), bp = median(browserPss);
    std::printf("median of %d runs      Norvane     MiniBrowser   ratio\n", runs);
    std::printf("start-up (ms)       %9.0f   %11.0f   %5.2fx\n", nt, bt, nt / bt);
    std::printf("PSS, all processes  %7.1f MiB %9.1f MiB   %5.2fx\n", np, bp, np / bp);
    XCloseDisplay(display);
    return 0;
}
