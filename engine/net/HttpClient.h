#pragma once
// HttpClient: HTTP(S) GET with an answer callback on the main thread.
//
// The public side (get, cancel, limits) is the same for every backend and
// lives here; a backend (libcurl on the desktop, HttpTestDouble in tests)
// implements startRequest/abortRequest and reports each request once with
// complete() from whatever thread it works on.
//
// Guarantees:
// - get() never calls the callback itself; the answer comes on the main
//   thread, later (for a real backend: at the start of a frame, through the
//   run-on-main-thread queue).
// - Each request's callback runs at most once: exactly once unless the
//   request was cancelled, its owner (HttpOwner) was destroyed, or the
//   client was destroyed first.
// - Only http:// and https:// URLs are fetched; anything else fails with
//   status 0 and an error, delivered like any other answer.
// - A body over the size limit is not delivered: the request fails with the
//   status it had and an error naming the limit.
// - The time-out covers the whole request (connect, TLS, transfer).
//
// Threads: get, cancel, cancelAll, the setters and getters and the accessor
// are main thread only. complete() may be called from any thread;
// completeNow() only from the main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/HttpOwner.h"
#include "engine/net/HttpResponse.h"

namespace engine {

class HttpClient {
  public:
    using Callback = std::function<void(const HttpResponse& response)>;

    static constexpr std::size_t kDefaultMaxBodyBytes = 4u * 1024u * 1024u;
    static constexpr double kDefaultTimeoutSeconds = 30.0;

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Main thread. Sends a GET at once; the callback always gets an answer.
    /// Returns the request's id (never kNoHttpRequest).
    HttpRequestId get(const std::string& url, Callback callback);
    /// Main thread. The same, but the answer is dropped if `owner` is gone.
    HttpRequestId get(const std::string& url, const HttpOwner& owner, Callback callback);

    /// Main thread. The callback of `id` never runs; unknown or finished ids
    /// are ignored.
    void cancel(HttpRequestId id);
    void cancelAll();
    /// Main thread. Requests whose callback is still to come.
    std::size_t pendingCount() const;
    bool isPending(HttpRequestId id) const;

    /// Main thread. Applies to requests started afterwards. 0 means the
    /// default.
    void setMaxBodyBytes(std::size_t bytes);
    std::size_t getMaxBodyBytes() const { return maxBodyBytes_; }
    /// Main thread. Seconds; 0 or less means no time-out.
    void setTimeout(double seconds) { timeoutSeconds_ = seconds > 0.0 ? seconds : 0.0; }
    double getTimeout() const { return timeoutSeconds_; }
    /// Main thread. A PEM bundle of trusted certificate authorities for
    /// https (empty: the system's). Backends without TLS ignore it.
    void setCaFile(const std::string& path) { caFile_ = path; }
    const std::string& getCaFile() const { return caFile_; }

    /// Main thread. The installed client; when none was installed, one that
    /// fails every request with "no HTTP backend" (and logs that once).
    static HttpClient& getInstance();
    /// Main thread. Installs `client` (null: back to the failing default)
    /// and returns the previous one.
    static std::unique_ptr<HttpClient> setInstance(std::unique_ptr<HttpClient> client);

  protected:
    struct Request {
        HttpRequestId id = kNoHttpRequest;
        std::string url;
        std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
        double timeoutSeconds = kDefaultTimeoutSeconds;
        std::string caFile;
    };

    /// Main thread, from get(). Starts the transfer; must not call
    /// completeNow() from inside (complete() is fine).
    virtual void startRequest(const Request& request) = 0;
    /// Main thread, from cancel() and the destructor of the derived class's
    /// caller. Stops the transfer if it still runs; calling complete() for
    /// it afterwards is harmless.
    virtual void abortRequest(HttpRequestId id) = 0;

    /// Backends fill statusCode, body and error (non-empty: no usable
    /// answer); url and succeeded are set here, the same for every backend.
    ///
    /// Any thread. Reports the end of `id`; the callback runs on the main
    /// thread at the start of a later frame. Safe after the client is gone
    /// only if the caller holds no dangling pointer to it: backends join
    /// their threads in their destructor.
    void complete(HttpRequestId id, HttpResponse response);
    /// Main thread. Delivers the answer of `id` right now.
    void completeNow(HttpRequestId id, HttpResponse response);

  private:
    struct State;
    HttpRequestId start(const std::string& url, std::weak_ptr<const void> owner, bool owned,
                        Callback callback);

    std::shared_ptr<State> state_;
    std::size_t maxBodyBytes_ = kDefaultMaxBodyBytes;
    double timeoutSeconds_ = kDefaultTimeoutSeconds;
    std::string caFile_;
};

}  // namespace engine
