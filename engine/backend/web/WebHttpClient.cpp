/*
 * Sends each GET through fetch() and returns its answer to the engine. startRequest passes an id
 * to the script, which keeps the request in Module.mivoHttp under it; finish() removes that entry,
 * copies body and error text into the WebAssembly heap and calls mivo_http_done, which hands them
 * to the live client and frees them. The entry's presence decides whether an answer counts, so a
 * request ends at most once, whether by success, failure, time-out or cancelling.
 */
#include "engine/backend/web/WebHttpClient.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <map>
#include <string>

namespace engine::web {
namespace {

// The one installed client: answers find it through this (null once gone).
WebHttpClient*& liveClient() {
    static WebHttpClient* client = nullptr;
    return client;
}

}  // namespace
}  // namespace engine::web

// clang-format off
EM_JS(void, mivo_http_start, (double id, const char* urlPtr, double maxBytes, double timeoutMs), {
    var url = UTF8ToString(urlPtr);
    // Addresses on the page's own host (the head pictures name the server's
    // HTTP port) are fetched from the page's own origin: an HTTPS page
    // would block the HTTP address as mixed content.
    try {
        var parsed = new URL(url, location.href);
        // Scheme and port are replaced by the page's own, path and query are kept and a fragment
        // is dropped. An address that cannot be parsed stays as it is and is left to fetch().
        if (parsed.hostname === location.hostname && parsed.origin !== location.origin) {
            url = location.origin + parsed.pathname + parsed.search;
        }
    } catch (e) {}
    var requests = Module.mivoHttp || (Module.mivoHttp = {});
    var controller = new AbortController();
    var state = { controller: controller, reason: "" };
    requests[id] = state;
    var finish = function(status, body, error) {
        if (state.timer) clearTimeout(state.timer);
        if (requests[id] !== state) return;  // cancelled
        delete requests[id];
        var size = body ? body.length : 0;
        var ptr = size ? _malloc(size) : 0;
        if (ptr) HEAPU8.set(body, ptr);
        var errLength = lengthBytesUTF8(error) + 1;
        var errPtr = _malloc(errLength);
        stringToUTF8(error, errPtr, errLength);
        Module._mivo_http_done(id, status, ptr, size, errPtr);
    };
    if (timeoutMs > 0) {
        state.timer = setTimeout(function() {
            // Set before the abort, so the rejected fetch or read reports this text and not the
            // browser's own. Only finish() or a cancel clears the timer, so the time covers the
            // body as well as the headers.
            state.reason = "timed out after " + (timeoutMs / 1000) + " s";
            controller.abort();
        }, timeoutMs);
    }
    fetch(url, { signal: controller.signal, credentials: "same-origin" }).then(function(response) {
        var status = response.status;
        var reader = response.body ? response.body.getReader() : null;
        var parts = [], total = 0;
        var pump = function() {
            if (!reader) { finish(status, new Uint8Array(0), ""); return; }
            reader.read().then(function(chunk) {
                if (chunk.done) {
                    var body = new Uint8Array(total), at = 0;
                    parts.forEach(function(p) { body.set(p, at); at += p.length; });
                    finish(status, body, "");
                    return;
                }
                total += chunk.value.length;
                // Counted before the chunk is stored: with a limit of 10, chunks of 6 and 5 bytes
                // give 11 and end the request, while exactly 10 pass. The received status is kept,
                // so the error text alone marks the failure.
                if (total > maxBytes) {
                    state.reason = "the body is over the limit of " + maxBytes + " bytes";
                    controller.abort();
                    finish(status, null, state.reason);
                    return;
                }
                parts.push(chunk.value);
                pump();
            }).catch(function(e) { finish(status, null, state.reason || ("" + e)); });
        };
        pump();
    }).catch(function(e) {
        finish(0, null, state.reason || ("cannot fetch: " + e));
    });
});

// The entry is deleted before the abort, so when the aborted fetch rejects, finish() finds no
// entry and delivers nothing.
EM_JS(void, mivo_http_abort, (double id), {
    var requests = Module.mivoHttp;
    if (!requests || !requests[id]) return;
    var state = requests[id];
    delete requests[id];
    if (state.timer) clearTimeout(state.timer);
    state.controller.abort();
});
// clang-format on

extern "C" EMSCRIPTEN_KEEPALIVE void mivo_http_done(double id, int status, unsigned char* body,
                                                    int size, char* error);

namespace engine::web {

class WebHttpClientAccess {
  public:
    static void done(double id, int status, unsigned char* body, int size, char* error) {
        HttpResponse response;
        response.statusCode = status;
        if (body != nullptr && size > 0) {
            response.body.assign(reinterpret_cast<const char*>(body),
                                 static_cast<std::size_t>(size));
        }
        response.error = error != nullptr ? error : "";
        // A bare 404 becomes "HTTP status 404" with its body kept; a text from the script, such as
        // a time-out, is not overwritten.
        if (response.error.empty() && (status < 200 || status > 299)) {
            response.error = "HTTP status " + std::to_string(status);
        }
        if (WebHttpClient* client = liveClient()) {
            client->deliver(static_cast<HttpRequestId>(id), std::move(response));
        }
    }
};

WebHttpClient::WebHttpClient() {
    liveClient() = this;
}

WebHttpClient::~WebHttpClient() {
    // A replacement may be built before this client is destroyed and has then put itself in;
    // clearing it here would lose its answers.
    if (liveClient() == this) {
        liveClient() = nullptr;
    }
}

void WebHttpClient::startRequest(const Request& request) {
    mivo_http_start(static_cast<double>(request.id), request.url.c_str(),
                    static_cast<double>(request.maxBodyBytes), request.timeoutSeconds * 1000.0);
}

void WebHttpClient::abortRequest(HttpRequestId id) {
    mivo_http_abort(static_cast<double>(id));
}

void WebHttpClient::deliver(HttpRequestId id, HttpResponse response) {
    // The answer comes from a browser callback between frames; complete()
    // queues it for the start of the next frame like the other backends.
    complete(id, std::move(response));
}

}  // namespace engine::web

// Both blocks come from the script's _malloc and belong to this function; done() has copied them
// by the time they are freed.
extern "C" void mivo_http_done(double id, int status, unsigned char* body, int size, char* error) {
    engine::web::WebHttpClientAccess::done(id, status, body, size, error);
    std::free(body);
    std::free(error);
}
