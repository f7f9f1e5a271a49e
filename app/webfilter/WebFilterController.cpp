#include "app/webfilter/WebFilterController.h"

namespace norvane {

const char* WebFilterController::statusText(Status status) {
    switch (status) {
        case Status::on: return "on";
        case Status::pending: return "pending";
        case Status::off: return "off";
    }
    return "off";
}

void WebFilterController::apply(std::function<void()> done) {
    if (applied != rules) applied = rules;
    if (done) done();
}

void WebFilterController::enable(std::function<void(Status)> done) {
    if (done) done(status());
}

void WebFilterController::start(std::function<void()> done) {
    if (done) done();
}

}  // namespace norvane
