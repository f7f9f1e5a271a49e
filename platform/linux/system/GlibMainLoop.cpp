#include "platform/linux/system/GlibMainLoop.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>

namespace norvane {
namespace {

// What a GLib source calls. It is owned by the source (freed by its destroy
// notify, after any dispatch in progress), so a callback that destroys its own
// handle keeps running on live state.
struct Callback {
    std::function<void()> run;
    bool oneShot = false;
    int fd = -1;
    ~Callback() {
        if (fd >= 0) close(fd);
    }
};

void destroyCallback(gpointer data) { delete static_cast<Callback*>(data); }

gboolean runTimeout(gpointer data) {
    auto* callback = static_cast<Callback*>(data);
    callback->run();
    return callback->oneShot ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

itimerspec absoluteTime(Instant when) {
    const double seconds = secondsSince1970(when);
    itimerspec spec{};
    if (seconds <= 0) {
        spec.it_value.tv_nsec = 1;  // zero would disarm: fire at once instead
        return spec;
    }
    spec.it_value.tv_sec = static_cast<time_t>(std::floor(seconds));
    spec.it_value.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    return spec;
}

bool armAt(int fd, Instant when) {
    const auto spec = absoluteTime(when);
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

// Owns a reference to its source, so cancelling a spent one-shot is harmless.
class SourceTimer final : public Timer {
public:
    SourceTimer(GSource* source, GSourceFunc function, Callback* callback) : source(source) {
        g_source_set_callback(source, function, callback, destroyCallback);
        g_source_attach(source, nullptr);
    }
    ~SourceTimer() override {
        g_source_destroy(source);
        g_source_unref(source);
    }

private:
    GSource* source;
};

guint intervalMs(Duration d) {
    const double ms = std::ceil(d.count() * 1000.0);
    if (!(ms > 0)) return 0;
    return ms > static_cast<double>(G_MAXUINT) ? G_MAXUINT : static_cast<guint>(ms);
}

}  // namespace

TimerHandle GlibMainLoop::fireAt(Instant when, std::function<void()> onFire) {
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0 || !armAt(fd, when)) {
        if (fd >= 0) close(fd);
        // No timerfd: fall back to elapsed time from now.
        const auto delay = when - Instant(std::chrono::system_clock::now());
        return fireAfter(delay, std::move(onFire));
    }
    struct DateCallback : Callback {
        Instant when;
    };
    auto* callback = new DateCallback;
    callback->run = std::move(onFire);
    callback->oneShot = true;
    callback->fd = fd;
    callback->when = when;
    const GUnixFDSourceFunc onReady = [](gint descriptor, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<DateCallback*>(data);
            std::uint64_t expirations = 0;
            if (read(descriptor, &expirations, sizeof expirations) < 0) {
                // ECANCELED: the wall clock was set. Re-arm for the same date;
                // a date now in the past fires at once.
                if (errno == ECANCELED && armAt(descriptor, self->when)) return G_SOURCE_CONTINUE;
                if (errno == EAGAIN) return G_SOURCE_CONTINUE;
            }
            self->run();
            return G_SOURCE_REMOVE;
    };
    return std::make_unique<SourceTimer>(g_unix_fd_source_new(fd, G_IO_IN), G_SOURCE_FUNC(onReady), callback);
}

TimerHandle GlibMainLoop::fireAfter(Duration delay, std::function<void()> onFire) {
    auto* callback = new Callback{std::move(onFire), true};
    return std::make_unique<SourceTimer>(g_timeout_source_new(intervalMs(delay)), runTimeout, callback);
}

TimerHandle GlibMainLoop::repeat(Duration every, std::function<void()> onTick) {
    auto* callback = new Callback{std::move(onTick), false};
    return std::make_unique<SourceTimer>(g_timeout_source_new(std::max(1u, intervalMs(every))), runTimeout, callback);
}

struct GlibMainLoop::TaskQueue {
    std::mutex lock;
    std::deque<std::function<void()>> waiting;
    bool scheduled = false;

    // Runs the tasks that were waiting when this turn began; tasks they post
    // wait for the next turn, so other sources are never starved.
    static gboolean drain(gpointer data) {
        auto self = *static_cast<std::shared_ptr<TaskQueue>*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard guard(self->lock);
            batch.swap(self->waiting);
            self->scheduled = false;
        }
        for (auto& task : batch) task();
        return G_SOURCE_REMOVE;
    }
};

GlibMainLoop::GlibMainLoop() : tasks(std::make_shared<TaskQueue>()) {}

GlibMainLoop::~GlibMainLoop() = default;

void GlibMainLoop::post(std::function<void()> task) {
    std::lock_guard guard(tasks->lock);
    tasks->waiting.push_back(std::move(task));
    if (tasks->scheduled) return;
    tasks->scheduled = true;
    // The source keeps the queue alive, so a task posted from another thread
    // as the loop object goes away is still safe to run.
    g_idle_add_full(G_PRIORITY_DEFAULT, TaskQueue::drain, new std::shared_ptr<TaskQueue>(tasks),
                    [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
}

}  // namespace norvane
