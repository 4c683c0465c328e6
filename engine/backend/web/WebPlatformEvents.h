#pragma once
// WebPlatformEvents: the page's socket events (emscripten's WebSocket
// sockets) and its setInterval timers, for the game's connection and polls
// that run on threads elsewhere. Main thread only (the page has no other).

#include <map>
#include <memory>

#include "engine/core/PlatformEvents.h"

namespace engine::web {

class WebPlatformEvents final : public PlatformEvents {
  public:
    ~WebPlatformEvents() override;

    void watchSockets(SocketCall readable, SocketCall ended) override;
    int startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer(int id) override;

  private:
    struct Timer {
        long interval = 0;
        std::shared_ptr<std::function<void()>> tick;
    };
    static void onTick(void* user);
    static void onReadable(int socket, void* user);
    static void onEnded(int socket, void* user);
    static void onError(int socket, int error, const char* message, void* user);

    SocketCall readable_;
    SocketCall ended_;
    std::map<int, Timer> timers_;
    int nextId_ = 1;
};

}  // namespace engine::web
