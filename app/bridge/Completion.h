#pragma once
#include <cassert>
#include <functional>
#include <utility>
#include <variant>
#include "app/bridge/PluginError.h"
#include "platform/Json.h"

namespace norvane {

// The one answer to a plugin call: a value (null for "no result") or a
// PluginError. Move-only; answering twice is a bug and asserts in debug builds,
// later answers are ignored in release builds.
class Completion {
public:
    using Answer = std::variant<Json, PluginError>;

    explicit Completion(std::function<void(Answer)> send) : send(std::move(send)) {}
    Completion(Completion&& other) noexcept
        : send(std::exchange(other.send, nullptr)), answered(std::exchange(other.answered, false)) {}
    Completion& operator=(Completion&&) = delete;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { assert((!send || answered) && "a plugin call was dropped without an answer"); }

    void operator()(Json value = nullptr) { answer(Answer{std::move(value)}); }
    void operator()(PluginError error) { answer(Answer{std::move(error)}); }

private:
    void answer(Answer result) {
        assert(!answered && "a plugin call was answered twice");
        if (answered || !send) return;
        answered = true;
        send(std::move(result));
    }

    std::function<void(Answer)> send;
    bool answered = false;
};

}  // namespace norvane
