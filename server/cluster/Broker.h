#pragma once
// The connection to the message broker (a NATS server) that the server
// processes of one cluster talk through. The NATS client delivers messages
// and connection changes on threads of its own; they are put into a queue
// here and taken on the network thread, so every handler runs there and the
// network thread never waits on the broker: a publish only hands the bytes
// to the client's buffer. While the broker is unreachable the client keeps
// trying; what is published meanwhile is buffered up to the client's limit
// and requests get no answer, and each change of state is one log line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/net/Asio.h"

namespace mivo::server {

class Logger;

class Broker {
  public:
    struct Message {
        std::string subject;
        std::string data;
        std::string reply;          // where an answer goes; empty: none wanted
        bool noResponders = false;  // a request's answer: nobody listens there
        uint64_t subscription = 0;  // the subscription it came on
    };
    using Handler = std::function<void(const Message&)>;

    /// `url`: nats://host:port; `name`: this process's name in the cluster.
    Broker(asio::io_context& io, Logger& log, std::string url, std::string name);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    /// Start connecting (in the background when the broker is not up yet);
    /// false with `error` for a bad address and the like.
    bool start(std::string& error);
    /// At the end of the process, after the last Broker: wait for the
    /// client's threads to end (their last callbacks have run then).
    static void closeLibrary();
    bool connected() const;
    /// Runs on the network thread each time the broker is reached again.
    void onReconnected(std::function<void()> hook) { reconnected_ = std::move(hook); }
    const std::string& name() const { return name_; }

    /// Handlers run on the network thread. 0 when the subscription failed.
    uint64_t subscribe(const std::string& subject, Handler handler);
    void unsubscribe(uint64_t id);
    /// Remove interest, but the handler still gets every message the broker
    /// sent before it learnt of that (unsubscribe() drops those, and a
    /// request among them is left without any answer, not even "no
    /// responders"); the handler is forgotten once the broker has confirmed.
    void drain(uint64_t id);
    void publish(const std::string& subject, const std::string& data,
                 const std::string& reply = {});
    /// Publish with a reply subject of this process's; `done` gets the first
    /// answer, or nothing when none came within `timeout` (or the broker is
    /// unreachable).
    void request(const std::string& subject, const std::string& data,
                 std::chrono::milliseconds timeout,
                 std::function<void(std::optional<Message>)> done);

    struct Inbox;  // the queue the client's threads fill

  private:
    void take();
    void onInbox(const Message& message);
    void watchDrains();

    asio::io_context& io_;
    Logger& log_;
    std::string url_;
    std::string name_;
    std::unique_ptr<Inbox> inbox_;
    struct Nats;
    std::unique_ptr<Nats> nats_;
    std::unordered_map<uint64_t, Handler> handlers_;
    struct Pending {
        std::function<void(std::optional<Message>)> done;
        std::unique_ptr<asio::steady_timer> timer;
    };
    std::unordered_map<uint64_t, Pending> pending_;
    std::string inboxPrefix_;
    uint64_t nextRequest_ = 1;
    std::chrono::steady_clock::time_point lostAt_{};
    std::function<void()> reconnected_;
    std::vector<uint64_t> draining_;
    asio::steady_timer drainTimer_;
    bool drainWatched_ = false;
};

}  // namespace mivo::server
