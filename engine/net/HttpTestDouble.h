#pragma once
// HttpTestDouble: an HttpClient that answers from a table, after a delay on
// the Director's clock, so game tests step frames (Director::advance on a
// ManualClock) instead of waiting for a network.
//
// An answer is delivered by the Director's scheduler in the first frame at
// or after `delay` seconds from the request (a delay of 0: the next frame),
// never inside get(). With a time-out set and a delay longer than it, the
// request fails with "timed out" when the time-out has elapsed instead. A
// URL missing from the table gets no answer (status 0, error
// "no route ...") after the fallback delay, and one log line naming it.
//
// Threads: main thread only, like the scheduler it runs on.

#include <map>
#include <string>
#include <vector>

#include "engine/net/HttpClient.h"

namespace engine {

class HttpTestDouble final : public HttpClient {
  public:
    struct Answer {
        int statusCode = 200;
        std::string body;
        double delaySeconds = 0.0;
        /// Non-empty: the request fails this way with no status (a refused
        /// connection, a TLS failure).
        std::string transportError;
        /// True: the request never gets an answer (it ends only by the
        /// time-out, cancel or the owner going).
        bool never = false;

        static Answer reply(int statusCode, std::string body, double delaySeconds = 0.0) {
            Answer a;
            a.statusCode = statusCode;
            a.body = std::move(body);
            a.delaySeconds = delaySeconds;
            return a;
        }
        static Answer failure(std::string transportError, double delaySeconds = 0.0) {
            Answer a;
            a.transportError = std::move(transportError);
            a.delaySeconds = delaySeconds;
            return a;
        }
        static Answer silence() {
            Answer a;
            a.never = true;
            return a;
        }
    };

    HttpTestDouble() = default;
    ~HttpTestDouble() override;

    /// What `url` (compared exactly) answers from now on.
    void setAnswer(const std::string& url, Answer answer);
    void removeAnswer(const std::string& url);
    /// Delay before the "no route" failure of URLs not in the table.
    void setUnknownDelay(double seconds) { unknownDelay_ = seconds; }

    /// Every URL passed to startRequest, in order (unsupported URLs never
    /// get here).
    const std::vector<std::string>& requestedUrls() const { return requested_; }
    std::size_t requestCount(const std::string& url) const;
    /// Requests whose answer is scheduled or held back.
    std::size_t inFlightCount() const { return inFlight_.size(); }

  protected:
    void startRequest(const Request& request) override;
    void abortRequest(HttpRequestId id) override;

  private:
    std::string timerKey(HttpRequestId id) const;
    void deliver(HttpRequestId id, HttpResponse response);

    std::map<std::string, Answer> table_;
    std::vector<std::string> requested_;
    std::map<HttpRequestId, bool> inFlight_;
    double unknownDelay_ = 0.0;
};

}  // namespace engine
