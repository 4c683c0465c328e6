/*
 * Plays a backend with scheduler timers instead of threads. startRequest() settles the whole
 * outcome up front, from the table and the time-out, and schedules it under a key made from the
 * request id; deliver() later passes it to completeNow(), while abortRequest() removes the timer
 * by the same key.
 */
#include "engine/net/HttpTestDouble.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/core/Log.h"

namespace engine {

HttpTestDouble::~HttpTestDouble() {
    // The scheduled lambdas capture `this`, so none may outlive the object.
    Director::getInstance().getScheduler().unscheduleAll(this);
}

void HttpTestDouble::setAnswer(const std::string& url, Answer answer) {
    table_[url] = std::move(answer);
}

void HttpTestDouble::removeAnswer(const std::string& url) {
    table_.erase(url);
}

std::size_t HttpTestDouble::requestCount(const std::string& url) const {
    return static_cast<std::size_t>(std::count(requested_.begin(), requested_.end(), url));
}

std::string HttpTestDouble::timerKey(HttpRequestId id) const {
    return "HttpTestDouble#" + std::to_string(id);
}

void HttpTestDouble::startRequest(const Request& request) {
    requested_.push_back(request.url);
    HttpResponse response;
    double delay = unknownDelay_;
    bool never = false;
    auto it = table_.find(request.url);
    if (it == table_.end()) {
        log("HttpTestDouble: no answer for \"%s\"", request.url.c_str());
        response.error = "no route to " + request.url;
    } else {
        const Answer& answer = it->second;
        delay = answer.delaySeconds;
        never = answer.never;
        response.statusCode = answer.transportError.empty() ? answer.statusCode : 0;
        response.body = answer.transportError.empty() ? answer.body : std::string();
        response.error = answer.transportError;
    }
    double timeout = request.timeoutSeconds;
    // The time-out replaces the answer only when strictly shorter: with a limit of 2 s, a delay of
    // 5 fails at 2 s, while a delay of exactly 2 is answered. Clearing `never` lets a silent
    // answer reach the timer below.
    if (timeout > 0.0 && (never || delay > timeout)) {
        response = HttpResponse();
        response.error = "timed out after " + std::to_string(timeout) + " s";
        delay = timeout;
        never = false;
    }
    inFlight_[request.id] = true;
    if (never) {
        // With no time-out to end it, a silent request stays counted in flight without a timer
        // until it is aborted.
        return;
    }
    HttpRequestId id = request.id;
    Director::getInstance().getScheduler().scheduleOnce(
        this, timerKey(id),
        [this, id, response = std::move(response)](float) mutable {
            deliver(id, std::move(response));
        },
        static_cast<float>(std::max(0.0, delay)));
}

void HttpTestDouble::deliver(HttpRequestId id, HttpResponse response) {
    // Erased first, so the callback already sees inFlightCount() without this request.
    inFlight_.erase(id);
    completeNow(id, std::move(response));
}

void HttpTestDouble::abortRequest(HttpRequestId id) {
    inFlight_.erase(id);
    Director::getInstance().getScheduler().unschedule(this, timerKey(id));
}

}  // namespace engine
