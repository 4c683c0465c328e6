/*
 * Runs HTTP requests on one worker thread that shares two queues, incoming_ and aborts_, with the
 * caller under mutex_. startRequest queues a request and starts or wakes the worker; run() swaps
 * both queues out, feeds the multi handle, reports finished transfers through complete() and
 * sleeps in multi_poll until woken. Transfers belong to the worker alone and are never touched by
 * the caller. complete() is called with mutex_ released, so whatever it does cannot deadlock on
 * that lock. Once failure_ is set it stays, and later requests fail at once.
 */
#include "engine/backend/curl/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/backend/curl/CurlLibrary.h"
#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/EngineSettings.h"

namespace engine::curl {
// State of one request, kept on the heap because libcurl holds raw pointers to it and to its error
// buffer. It must stay at one address until its easy handle is cleaned up.
struct CurlHttpClient::Transfer {
    HttpRequestId id = kNoHttpRequest;
    CURL* easy = nullptr;
    std::string body;
    std::size_t limit = 0;
    bool overLimit = false;
    char error[CURL_ERROR_SIZE] = {};

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::size_t bytes = size * count;
        // Tested before appending, so body never exceeds limit. With a limit of 1000 and 900 bytes
        // held, a chunk of 100 is taken and one of 200 is refused.
        if (t->body.size() + bytes > t->limit) {
            // libcurl reports only a general write error for this, so the flag tells
            // finishTransfer the real cause.
            t->overLimit = true;
            return 0;  // curl ends the transfer with a write error
        }
        t->body.append(data, bytes);
        return bytes;
    }
};

CurlHttpClient::CurlHttpClient(std::string library) : library_(std::move(library)) {}

CurlHttpClient::~CurlHttpClient() {
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // If the worker is still loading libcurl there is nothing to wake yet; it sees stopping_
        // on its first pass through the loop and leaves.
        ready = curl_ != nullptr;
    }
    if (ready) {
        curl_->multi_wakeup(static_cast<CURLM*>(multi_));
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    // Only after the join: until then the worker may be using the multi handle, and it removes its
    // easy handles on the way out.
    if (multi_ != nullptr) {
        curl_->multi_cleanup(static_cast<CURLM*>(multi_));
    }
}

std::size_t CurlHttpClient::activeTransfers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued requests count too: three held back by deferStart() give 3 although no worker runs.
    return active_ + incoming_.size();
}

void CurlHttpClient::failRequest(HttpRequestId id, const std::string& reason) {
    HttpResponse response;
    response.error = reason;
    complete(id, std::move(response));
}

void CurlHttpClient::startRequest(const Request& request) {
    bool wake = false;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty()) {
            failure = failure_;
        } else {
            incoming_.push_back(request);
            // Before libcurl is loaded no wake-up is needed, because the worker takes the queue
            // once loading is done.
            wake = curl_ != nullptr;
            if (!deferred_ && !startWorkerLocked(failure)) {
                wake = false;
                incoming_.clear();  // only this one: a worker ran for any other
            }
        }
    }
    if (!failure.empty()) {
        failRequest(request.id, failure);
    } else if (wake) {
        curl_->multi_wakeup(static_cast<CURLM*>(multi_));
    }
}

bool CurlHttpClient::startWorkerLocked(std::string& failure) {
    // A thread stays joinable after run() has returned, so a worker that failed to load libcurl is
    // not started a second time.
    if (worker_.joinable()) {
        return true;
    }
    // The worker loads libcurl: the first request, not the start of the
    // program, pays for it, and on its own thread.
    try {
        // The caller holds mutex_ here, so the new thread waits at its first lock until the caller
        // lets go.
        worker_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        failure_ = "no thread for HTTP";
        failure = failure_;
        return false;
    }
}

void CurlHttpClient::deferStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    deferred_ = true;
}

void CurlHttpClient::startDeferred() {
    std::deque<Request> failed;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!deferred_) {
            return;
        }
        // Cleared before the queue is looked at, under the same lock, so a request arriving later
        // starts the worker itself.
        deferred_ = false;
        if (incoming_.empty() || startWorkerLocked(failure)) {
            return;
        }
        // Moved out so that the requests can be failed after the lock is released.
        failed.swap(incoming_);
    }
    for (const Request& request : failed) {
        failRequest(request.id, failure);
    }
}

void CurlHttpClient::abortRequest(HttpRequestId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request the worker has not taken yet is simply dropped, and libcurl never sees it.
        auto queued = std::find_if(incoming_.begin(), incoming_.end(),
                                   [&](const Request& r) { return r.id == id; });
        if (queued != incoming_.end()) {
            incoming_.erase(queued);
            return;
        }
        if (curl_ == nullptr) {
            return;  // nothing runs yet
        }
        // The worker already took this request or has finished it. If it has finished,
        // removeTransfer finds no match and does nothing.
        aborts_.push_back(id);
    }
    curl_->multi_wakeup(static_cast<CURLM*>(multi_));
}

bool CurlHttpClient::loadLibrary() {
    std::string error;
    const CurlLibrary* curl = CurlLibrary::load(library_, error);
    void* multi = curl != nullptr ? curl->multi_init() : nullptr;
    if (curl != nullptr && multi == nullptr) {
        error = "libcurl cannot make a multi handle";
        log("HTTP: %s; requests fail", error.c_str());
    }
    std::deque<Request> failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (multi != nullptr) {
            // Both pointers are published under one lock, so other methods can take a non-null
            // curl_ as proof that multi_ is set.
            multi_ = multi;
            curl_ = curl;
            return true;
        }
        // Set in the same locked step that empties the queue: a request is either in failed or
        // finds failure_ set, and none is left waiting.
        failure_ = "libcurl is not available: " + error;
        failed.swap(incoming_);
    }
    for (const Request& request : failed) {
        failRequest(request.id, "libcurl is not available: " + error);
    }
    return false;
}

void CurlHttpClient::addTransfer(const Request& request) {
    auto* t = new Transfer();
    t->id = request.id;
    t->limit = request.maxBodyBytes;
    t->easy = curl_->easy_init();
    if (t->easy == nullptr) {
        HttpResponse response;
        response.error = "libcurl cannot make an easy handle";
        complete(request.id, std::move(response));
        delete t;
        return;
    }
    CURL* e = t->easy;
    // libcurl copies string options, so request may go away afterwards. The pointers to t and its
    // error buffer are not copied.
    curl_->easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_->easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_->easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_->easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    // Keeps libcurl from using signals for time-outs, which do not suit a program with several
    // threads.
    curl_->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_->easy_setopt(e, CURLOPT_USERAGENT, "MivoGame");
    // Lets libcurl refuse a body whose announced size is too large before any of it arrives.
    // Transfer::write still counts the bytes, since a server may announce no size.
    curl_->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    if (!request.caFile.empty()) {
        curl_->easy_setopt(e, CURLOPT_CAINFO, request.caFile.c_str());
    }
    if (request.timeoutSeconds > 0.0) {
        // libcurl takes 0 as no time-out, so tiny values are raised to 1 ms: 0.0002 s gives 0.2,
        // which the cast alone would turn into 0.
        curl_->easy_setopt(e, CURLOPT_TIMEOUT_MS,
                           static_cast<long>(std::max(1.0, request.timeoutSeconds * 1000.0)));
    }
    curl_->multi_add_handle(static_cast<CURLM*>(multi_), e);
    transfers_.push_back(t);
}

void CurlHttpClient::finishTransfer(Transfer& t, int result) {
    HttpResponse response;
    long status = 0;
    curl_->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<int>(status);
    auto code = static_cast<CURLcode>(result);
    // Checked first because a body cut off by Transfer::write also arrives here as an error code,
    // with a less useful message.
    if (t.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = "body larger than the limit of " + std::to_string(t.limit) + " bytes";
    } else if (code != CURLE_OK) {
        response.error = t.error[0] != '\0' ? std::string(t.error) : curl_->easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            response.statusCode = 0;  // whatever came in, no answer came in time
        }
    } else {
        // An HTTP status such as 404 also comes here: it is a completed transfer, with its body
        // kept and no error set.
        response.body = std::move(t.body);
    }
    if (!response.error.empty()) {
        response.body.clear();
    }
    complete(t.id, std::move(response));
}

void CurlHttpClient::removeTransfer(HttpRequestId id) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const Transfer* t) { return t->id == id; });
    if (it == transfers_.end()) {
        return;
    }
    // The order matters: the handle leaves the multi handle first, is then cleaned up, and only
    // then is the Transfer it points to freed.
    curl_->multi_remove_handle(static_cast<CURLM*>(multi_), (*it)->easy);
    curl_->easy_cleanup((*it)->easy);
    delete *it;
    transfers_.erase(it);
}

void CurlHttpClient::run() {
    if (!loadLibrary()) {
        return;
    }
    auto* multi = static_cast<CURLM*>(multi_);
    std::deque<Request> incoming;
    std::vector<HttpRequestId> aborts;
    for (;;) {
        {
            // Both queues are taken in one step. An abort listed here is for a request taken in an
            // earlier round, since one still queued is erased directly, so aborts can run before
            // the additions.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                break;
            }
            incoming.swap(incoming_);
            aborts.swap(aborts_);
        }
        for (HttpRequestId id : aborts) {
            removeTransfer(id);
        }
        aborts.clear();
        for (const Request& request : incoming) {
            addTransfer(request);
        }
        incoming.clear();

        int running = 0;
        curl_->multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_->multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* t = nullptr;
            curl_->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            if (t != nullptr) {
                // The result is read before removeTransfer, because removing the easy handle makes
                // message invalid.
                finishTransfer(*t, message->data.result);
                removeTransfer(t->id);
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_ = transfers_.size();
        }
        // Sleeps for up to a second, less if there is network activity or a wake-up. A
        // multi_wakeup sent before the poll begins makes it return at once, so a request queued
        // meanwhile does not wait.
        curl_->multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Exit: cancel what still runs; its callbacks never come.
    while (!transfers_.empty()) {
        removeTransfer(transfers_.back()->id);
    }
}

void applyHttpSettings(HttpClient& client, const Config& config) {
    client.setCaFile(config.getString(settings::kCaFile));
    // A missing, zero or negative setting counts as unset: the body limit is then passed as 0 and
    // the time-out falls back to the client's default.
    std::int64_t bytes = config.getInt(settings::kHttpMaxBodyBytes, 0);
    client.setMaxBodyBytes(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    std::int64_t seconds = config.getInt(settings::kHttpTimeoutSeconds, 0);
    client.setTimeout(seconds > 0 ? static_cast<double>(seconds)
                                  : HttpClient::kDefaultTimeoutSeconds);
}

}  // namespace engine::curl
