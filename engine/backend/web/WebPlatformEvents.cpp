/*
 * Hands emscripten's page-wide socket callbacks and interval timers to the functions held by one
 * object. The C callbacks are static and find that object through g_instance, which is whichever
 * object last called watchSockets or startTimer. A tick carries its timer's id, not a pointer, and
 * looks it up in timers_ each time, so a tick for a stopped timer finds nothing and does nothing.
 */
#include "engine/backend/web/WebPlatformEvents.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <cstdint>

#include "engine/core/Log.h"

namespace engine::web {
namespace {

// The installed instance: the callbacks' user data is a timer's id, and a
// timer may be stopped (and its entry dropped) by its own tick.
WebPlatformEvents* g_instance = nullptr;

}  // namespace

WebPlatformEvents::~WebPlatformEvents() {
    for (auto& [id, timer] : timers_) {
        emscripten_clear_interval(timer.interval);
    }
    // Only the installed object clears the pointer; destroying another one leaves the current
    // receiver in place.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

void WebPlatformEvents::watchSockets(SocketCall readable, SocketCall ended) {
    g_instance = this;
    readable_ = std::move(readable);
    ended_ = std::move(ended);
    emscripten_set_socket_message_callback(nullptr, onReadable);
    emscripten_set_socket_close_callback(nullptr, onEnded);
    emscripten_set_socket_error_callback(nullptr, onError);
}

int WebPlatformEvents::startTimer(int intervalMs, std::function<void()> tick) {
    g_instance = this;
    const int id = nextId_++;
    Timer timer;
    timer.tick = std::make_shared<std::function<void()>>(std::move(tick));
    timer.interval = emscripten_set_interval(
        onTick, intervalMs, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
    timers_.emplace(id, std::move(timer));
    return id;
}

// An unknown or already stopped id is ignored, so stopping twice does no harm.
void WebPlatformEvents::stopTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    // Before the erase: the entry holds the browser's handle for this interval.
    emscripten_clear_interval(it->second.interval);
    timers_.erase(it);
}

void WebPlatformEvents::onTick(void* user) {
    if (g_instance == nullptr) {
        return;
    }
    auto it = g_instance->timers_.find(static_cast<int>(reinterpret_cast<std::intptr_t>(user)));
    if (it == g_instance->timers_.end()) {
        return;
    }
    std::shared_ptr<std::function<void()>> tick = it->second.tick;  // outlives a stop inside
    (*tick)();
}

void WebPlatformEvents::onReadable(int socket, void*) {
    if (g_instance != nullptr && g_instance->readable_) {
        g_instance->readable_(socket);
    }
}

void WebPlatformEvents::onEnded(int socket, void*) {
    if (g_instance != nullptr && g_instance->ended_) {
        g_instance->ended_(socket);
    }
}

void WebPlatformEvents::onError(int socket, int error, const char* message, void*) {
    log("Connection: socket %d error %d (%s)", socket, error, message != nullptr ? message : "");
    // An error ends the socket for the listener just as a close does. A browser follows an error
    // with a close, so ended_ can be called twice for one socket.
    onEnded(socket, nullptr);
}

}  // namespace engine::web
