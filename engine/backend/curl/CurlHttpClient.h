#pragma once
// CurlHttpClient: the HttpClient on libcurl. One worker thread drives one
// multi handle; get() hands the request over and returns at once, the
// answer comes back through HttpClient::complete (so on the main thread).
// The worker starts with the first request and loads libcurl then
// (CurlLibrary.h), so a program that fetches nothing before its first frame
// does not load it before; without libcurl every request fails with the
// reason (one log line). A program whose first screen fetches at once can
// hold the start back (deferStart) until that screen is up: loading libcurl
// and its thirty-odd libraries holds the dynamic loader's lock for 20-30 ms,
// and the GL driver's first shader compile waits for that lock.
//
// Each transfer: certificates and host names verified (CURLOPT_CAINFO when
// the CA-file setting is set, the system's store otherwise), redirects
// followed within http/https (at most 5), the whole request bounded by the
// time-out, the body cut off (and the request failed) as soon as it passes
// the size limit, so an oversized picture is never held in memory.
//
// Destruction cancels every transfer still running and joins the worker;
// their callbacks never run. The destructor waits at most for the transfer
// step in progress (curl_multi_poll is woken), not for any time-out.
//
// Threads: as HttpClient (main thread); the worker is private.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/HttpClient.h"

namespace engine {
class Config;
}

namespace engine::curl {

struct CurlLibrary;

/// The libcurl file as the system's loader finds it.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

class CurlHttpClient final : public HttpClient {
  public:
    /// `library`: the libcurl file the worker loads with the first request.
    explicit CurlHttpClient(std::string library = kCurlLibrary);
    ~CurlHttpClient() override;

    /// Main thread. Transfers running on the worker now.
    std::size_t activeTransfers() const;

    /// Main thread. Requests from now on wait, queued, until startDeferred():
    /// no worker starts and libcurl is not loaded before. Their time-outs
    /// count from when they are sent.
    void deferStart();
    /// Main thread. Starts the worker for the requests queued meanwhile (none
    /// queued: the next request starts it, as without deferStart).
    void startDeferred();

  protected:
    void startRequest(const Request& request) override;
    void abortRequest(HttpRequestId id) override;

  private:
    struct Transfer;
    void run();
    /// Worker: loads libcurl and makes the multi handle; false (every
    /// request so far and from now on failed with the reason) when it cannot.
    bool loadLibrary();
    void failRequest(HttpRequestId id, const std::string& reason);
    /// Under the mutex: starts the worker unless it runs; false, with the
    /// queue failed into `failure`, when no thread can be had.
    bool startWorkerLocked(std::string& failure);
    void addTransfer(const Request& request);
    void finishTransfer(Transfer& transfer, int result);
    void removeTransfer(HttpRequestId id);

    std::string library_;
    std::thread worker_;
    mutable std::mutex mutex_;
    // Set once by the worker, under the mutex, when libcurl is loaded.
    const CurlLibrary* curl_ = nullptr;
    void* multi_ = nullptr;  // CURLM*
    std::string failure_;    // why libcurl cannot be had ("" while it can)
    std::deque<Request> incoming_;
    std::vector<HttpRequestId> aborts_;
    bool stopping_ = false;
    bool deferred_ = false;
    std::size_t active_ = 0;
    // Worker-only.
    std::vector<Transfer*> transfers_;
};

/// Main thread. Applies the CA file, body limit and time-out settings
/// (engine/store/EngineSettings.h) to `client`.
void applyHttpSettings(HttpClient& client, const Config& config);

}  // namespace engine::curl
