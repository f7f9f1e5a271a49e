#include "app/webfilter/WebFilterController.h"

#include <algorithm>
#include <cstdio>

#include "app/webfilter/BlockedReceiver.h"
#include "app/webfilter/FilterProtocol.h"

namespace norvane {
namespace {

constexpr const char* displayName = "Norvane";

// Runs `done` if there is one: every asynchronous operation answers once.
void finish(const std::function<void()>& done) {
    if (done) done();
}

}  // namespace

const char* WebFilterController::statusText(Status status) {
    switch (status) {
        case Status::on: return "on";
        case Status::pending: return "pending";
        case Status::off: return "off";
        case Status::unreachable: return "unreachable";
    }
    return "off";
}

WebFilterController::WebFilterController(WebFilterServices services)
    : loop(services.loop),
      settings(services.settings),
      preferences(services.preferences),
      activation(services.activation),
      package(services.package),
      approval(services.approval),
      ipc(services.ipc),
      log(services.log, "com.wrenfield.app", "webfilter") {}

void WebFilterController::setStatus(Status status) {
    if (status == current) return;
    current = status;
    if (onChange) onChange(status);
}

void WebFilterController::refreshStatus(std::function<void()> done) {
    preferences.load([weak = weak_from_this(), done = std::move(done)](FilterPreferences::Loaded loaded) {
        auto self = weak.lock();
        if (!self) return;
        if (!loaded.configuration) {
            self->log.error("load failed: " + loaded.error);
        } else if (loaded.configuration->enabled && loaded.configuration->provider) {
            // Saved as enabled says nothing of whether the filter answers:
            // an unreachable one stays so until it does.
            if (self->current != Status::unreachable) self->setStatus(Status::on);
        } else {
            self->setStatus(self->current == Status::pending ? Status::pending : Status::off);
        }
        finish(done);
    });
}

void WebFilterController::start(std::function<void()> done) {
    refreshStatus([weak = weak_from_this(), done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->configured()) {
            const auto pending = self->settings.value(pendingKey);
            if (pending && pending->is_boolean() && pending->get<bool>()) {
                // Asked for in an earlier run and never answered: ask again,
                // without bringing settings forward at launch.
                self->setStatus(Status::pending);
                self->opensSettings = false;
                self->submitActivation();
            }
        } else {
            const auto stored = self->settings.value(versionKey);
            const std::optional<std::string> storedBuild =
                stored && stored->is_string() ? std::optional(stored->get<std::string>()) : std::nullopt;
            const auto bundle = self->package.open();
            const std::optional<std::string> packagedBuild = bundle ? bundle->build : std::nullopt;
            if (storedBuild != packagedBuild) {
                self->log.notice("replacing the filter with build " + packagedBuild.value_or("?"));
                self->opensSettings = false;
                self->submitActivation();
            }
        }
        if (self->configured()) self->connect();
        finish(done);
    });
}

void WebFilterController::enable(std::function<void(Status)> done) {
    if (current != Status::on) {
        if (current == Status::unreachable) log.notice("installing the filter again: it does not answer");
        settings.setValue(pendingKey, true);
        setStatus(Status::pending);
        opensSettings = true;
        submitActivation();
    }
    if (done) done(current);
}

void WebFilterController::submitActivation() {
    const auto weak = weak_from_this();
    FilterActivation::Answers answers;
    // Whatever the two builds are: the packaged one is the one this
    // application speaks to.
    answers.actionForReplacing = [](const std::string&, const std::string&) {
        return FilterActivation::ReplacementAction::replace;
    };
    answers.needsUserApproval = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->log.notice("needs approval");
        if (self->opensSettings) self->openSystemSettings();
    };
    answers.didFinish = [weak](long result) {
        if (auto self = weak.lock()) self->activationFinished(result);
    };
    answers.didFail = [weak](const std::string& error) {
        if (auto self = weak.lock()) self->activationFailed(error);
    };
    activation.submit(std::move(answers));
}

void WebFilterController::activationFinished(long result) {
    log.notice("activated (" + std::to_string(result) + ")");
    configureFilter({});
}

void WebFilterController::activationFailed(const std::string& error) {
    log.error("activation failed: " + error);
    settings.removeValue(pendingKey);
    setStatus(Status::off);
}

void WebFilterController::configureFilter(std::function<void()> done) {
    if (configuring) return finish(done);
    configuring = true;
    preferences.load([weak = weak_from_this(), done = std::move(done)](FilterPreferences::Loaded loaded) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!loaded.configuration) return self->configureFailed(loaded.error, std::move(done));
        FilterConfiguration configuration = std::move(*loaded.configuration);
        configuration.provider = FilterConfiguration::Provider{true, false, self->rules};
        configuration.displayName = displayName;
        configuration.enabled = true;
        Json written = self->rules;
        self->preferences.save(configuration, [weak, written = std::move(written),
                                               done = std::move(done)](const std::string& error) mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!error.empty()) return self->configureFailed(error, std::move(done));
            self->saved = std::move(written);
            self->settings.removeValue(pendingKey);
            const auto bundle = self->package.open();
            if (bundle && bundle->build)
                self->settings.setValue(versionKey, *bundle->build);
            else
                self->settings.removeValue(versionKey);
            self->setStatus(Status::on);
            // The filter may have been replaced: speak to the new one. The
            // old line's invalidation reconnects after the retry delay.
            if (self->connection) self->connection->invalidate();
            self->connect();
            self->configuring = false;
            finish(done);
        });
    });
}

void WebFilterController::configureFailed(const std::string& error, std::function<void()> done) {
    log.error("configure failed: " + error);
    settings.removeValue(pendingKey);
    current = Status::off;  // no notification yet: the refresh decides what the blocker hears
    refreshStatus([weak = weak_from_this(), done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        if (self->current == Status::off && self->onChange) self->onChange(Status::off);
        self->configuring = false;
        finish(done);
    });
}

void WebFilterController::openSystemSettings() { approval.open(); }

void WebFilterController::apply(std::function<void()> done) {
    // An unreachable filter reads its rules from the configuration when it is
    // back, so they are written all the same.
    if (!configured() || (saved && *saved == rules)) return finish(done);
    preferences.load([weak = weak_from_this(), done = std::move(done)](FilterPreferences::Loaded loaded) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!loaded.configuration) {
            self->log.error("save failed: " + loaded.error);
            return finish(done);
        }
        // The user removed the filter: nothing to write into.
        if (!loaded.configuration->provider) return finish(done);
        FilterConfiguration configuration = std::move(*loaded.configuration);
        configuration.provider->vendorConfiguration = self->rules;
        // What the configuration holds once saved, even if the rules change
        // while the save is in flight: the next apply then sees the difference.
        Json written = self->rules;
        self->preferences.save(configuration, [weak, written = std::move(written),
                                               done = std::move(done)](const std::string& error) mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!error.empty())
                self->log.error("save failed: " + error);
            else
                self->saved = std::move(written);
            finish(done);
        });
    });
}

void WebFilterController::connect() {
    if (connection) return;
    const auto bundle = package.open();
    if (!bundle || !bundle->machServiceName) {
        // Nothing says where the filter listens: it cannot be reached, and
        // trying again would not change that.
        log.error("the packaged filter names no address: it cannot be reached");
        return setStatus(Status::unreachable);
    }

    const auto weak = weak_from_this();
    const long callId = nextCallId++;
    auto receiver = std::make_shared<BlockedReceiver>([weak, &loop = loop](const std::string& host) {
        loop.post([weak, host] {
            auto self = weak.lock();
            if (self && self->onBlocked) self->onBlocked(host);
        });
    });
    IpcClient::Handlers handlers;
    // On the client's thread: hosts go to the receiver, everything else is
    // read on the main loop.
    handlers.onMessage = [weak, receiver, callId, &loop = loop, log = log](const Json& message) {
        if (auto host = filterProtocol::blockedHost(message)) return receiver->blocked(*host);
        const auto registered = filterProtocol::registerReply(message, callId);
        if (!registered) return;
        loop.post([weak, log, value = *registered] {
            log.notice(std::string("registered with the filter: ") + (value ? "true" : "false"));
            // Whatever the answer: the filter is there.
            auto self = weak.lock();
            if (!self) return;
            self->delay = firstRetryDelay;
            if (self->current == Status::unreachable) self->setStatus(Status::on);
        });
    };
    handlers.onInvalidated = [weak, &loop = loop, log = log](const std::string& reason) {
        loop.post([weak, reason] {
            if (auto self = weak.lock()) self->reconnect(reason);
        });
    };
    connection = ipc.connect(*bundle->machServiceName, ServerRequirement{0, bundle->executable}, std::move(handlers));
    if (!connection->send(filterProtocol::registerCall(callId))) log.debug("filter line: the connection is closed");
}

void WebFilterController::reconnect(const std::string& reason) {
    connection.reset();
    const double wait = delay;
    delay = std::min(2 * wait, longestRetryDelay);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", wait);
    // An empty reason is our own hanging up (a replaced filter): nothing is
    // known to be wrong with the filter.
    if (!reason.empty()) {
        log.notice("the filter cannot be reached (" + reason + "); trying again in " + seconds);
        if (current == Status::on) setStatus(Status::unreachable);
    } else {
        log.debug(std::string("filter line closed; connecting again in ") + seconds);
    }
    retryTimer = loop.fireAfter(Duration{wait}, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->configured()) self->connect();
    });
}

}  // namespace norvane
