/*
 * Keeps a table of open requests and decides, for each reported end, whether its callback runs and
 * with what verdict. get() files an entry, then hands the request to the backend; complete() posts
 * the result to the main thread, where completeNow() takes the entry out, applies the owner, size
 * and status rules and calls back. Presence in the table is what marks a request as open, so a
 * cancelled id is simply not found later. The table sits behind a shared_ptr so that queued
 * deliveries can tell when the client is gone.
 */
#include "engine/net/HttpClient.h"

#include <cctype>
#include <unordered_map>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

namespace engine {

struct HttpClient::State {
    struct Entry {
        Callback callback;
        std::weak_ptr<const void> owner;
        // Needed because an empty weak_ptr also reports expired(): without this flag, requests
        // made without an owner would be dropped as if theirs had died.
        bool owned = false;
        std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
        std::string url;
    };
    std::unordered_map<HttpRequestId, Entry> pending;
    // Starts at 1 because 0 is kNoHttpRequest.
    HttpRequestId nextId = 1;
};

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool isFetchableUrl(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

/// Stands in when no backend was installed: every request fails.
class UnavailableHttpClient final : public HttpClient {
  protected:
    void startRequest(const Request& request) override {
        if (!logged_) {
            logged_ = true;
            log("HttpClient: no HTTP backend installed; requests fail");
        }
        HttpResponse response;
        response.error = "no HTTP backend installed";
        complete(request.id, std::move(response));
    }
    // Nothing to stop: the failure is already queued, and completeNow() ignores it once cancel()
    // has erased the entry.
    void abortRequest(HttpRequestId) override {}

  private:
    bool logged_ = false;
};

std::unique_ptr<HttpClient>& installedClient() {
    static std::unique_ptr<HttpClient> client;
    return client;
}

}  // namespace

HttpClient::HttpClient() : state_(std::make_shared<State>()) {}

HttpClient::~HttpClient() = default;

HttpRequestId HttpClient::get(const std::string& url, Callback callback) {
    return start(url, {}, false, std::move(callback));
}

HttpRequestId HttpClient::get(const std::string& url, const HttpOwner& owner, Callback callback) {
    return start(url, owner.watch(), true, std::move(callback));
}

HttpRequestId HttpClient::start(const std::string& url, std::weak_ptr<const void> owner, bool owned,
                                Callback callback) {
    HttpRequestId id = state_->nextId++;
    State::Entry entry;
    entry.callback = std::move(callback);
    entry.owner = std::move(owner);
    entry.owned = owned;
    entry.maxBodyBytes = maxBodyBytes_;
    entry.url = url;
    // Filed before either path below reports an end, since completeNow() discards ids it does not
    // find here.
    state_->pending.emplace(id, std::move(entry));

    if (!isFetchableUrl(url)) {
        HttpResponse response;
        response.error = "unsupported URL (only http:// and https://)";
        complete(id, std::move(response));
        return id;
    }
    Request request;
    request.id = id;
    request.url = url;
    request.maxBodyBytes = maxBodyBytes_;
    request.timeoutSeconds = timeoutSeconds_;
    request.caFile = caFile_;
    startRequest(request);
    return id;
}

void HttpClient::cancel(HttpRequestId id) {
    if (state_->pending.erase(id) > 0) {
        abortRequest(id);
    }
}

void HttpClient::cancelAll() {
    // The ids are copied first because cancel() erases from the map, which would invalidate the
    // iterator of a loop over it.
    std::vector<HttpRequestId> ids;
    ids.reserve(state_->pending.size());
    for (const auto& [id, entry] : state_->pending) {
        ids.push_back(id);
    }
    for (HttpRequestId id : ids) {
        cancel(id);
    }
}

std::size_t HttpClient::pendingCount() const {
    return state_->pending.size();
}

bool HttpClient::isPending(HttpRequestId id) const {
    return state_->pending.count(id) > 0;
}

void HttpClient::setMaxBodyBytes(std::size_t bytes) {
    maxBodyBytes_ = bytes > 0 ? bytes : kDefaultMaxBodyBytes;
}

void HttpClient::complete(HttpRequestId id, HttpResponse response) {
    std::weak_ptr<State> weak = state_;
    runOnMainThread([this, weak, id, response = std::move(response)]() mutable {
        // The client may be gone by the time the main thread gets here.
        if (weak.lock()) {
            completeNow(id, std::move(response));
        }
    });
}

void HttpClient::completeNow(HttpRequestId id, HttpResponse response) {
    auto it = state_->pending.find(id);
    if (it == state_->pending.end()) {
        return;  // cancelled, or reported twice
    }
    State::Entry entry = std::move(it->second);
    // Out of the table before the callback runs, so that it may start or
    // cancel requests freely.
    state_->pending.erase(it);
    if (entry.owned && entry.owner.expired()) {
        return;
    }
    response.url = entry.url;
    // Exactly the limit still passes: with 4194304 bytes allowed, 4194305 fails. Tested before the
    // status, so an oversized 404 reports its size; an error set by the backend outranks both.
    if (response.error.empty() && response.body.size() > entry.maxBodyBytes) {
        response.error =
            "body larger than the limit of " + std::to_string(entry.maxBodyBytes) + " bytes";
        response.body.clear();
    }
    bool statusOk = response.statusCode >= 200 && response.statusCode <= 299;
    if (response.error.empty() && !statusOk) {
        response.error = response.statusCode == 0
                             ? std::string("no answer")
                             : "HTTP status " + std::to_string(response.statusCode);
    }
    response.succeeded = response.error.empty();
    if (entry.callback) {
        entry.callback(response);
    }
}

HttpClient& HttpClient::getInstance() {
    static UnavailableHttpClient fallback;
    std::unique_ptr<HttpClient>& client = installedClient();
    return client ? *client : fallback;
}

std::unique_ptr<HttpClient> HttpClient::setInstance(std::unique_ptr<HttpClient> client) {
    // The previous client goes to the caller, so it is destroyed when the caller lets go of it,
    // not here.
    return std::exchange(installedClient(), std::move(client));
}

}  // namespace engine
