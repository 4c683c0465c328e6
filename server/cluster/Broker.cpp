/*
 * Wraps the NATS client so that its callbacks, which run on client threads, end up as handler
 * calls on the network thread. Each callback puts an item into the mutex-guarded Inbox, which
 * posts take() to the io_context; take() then finds the handler by subscription id or deals with a
 * change of the connection. Requests are built on top of this: one wildcard subscription receives
 * the replies, and onInbox() matches them to pending_ by the number at the end of the subject.
 * Apart from the Inbox, the maps and timers have no lock, so the other methods belong on the
 * network thread. start() must succeed before anything is subscribed.
 */
#include "server/cluster/Broker.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <nats/nats.h>

#include "server/core/Logger.h"

namespace mivo::server {

// What the client's threads hand over: a message for a subscription, or a
// change of the connection's state.
struct Broker::Inbox {
    enum class Kind { Message, Lost, Back, Closed };
    struct Item {
        Kind kind = Kind::Message;
        int64_t subscription = 0;
        Message message;
    };

    Inbox(asio::io_context& context, Broker& owner) : io(context), broker(&owner) {}

    // Called on client threads. Only the item that finds the queue empty posts take(), since that
    // one call drains whatever is added before it runs. An item added after the drain finds the
    // queue empty again and posts anew, so none is left waiting.
    void put(Item item) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (broker == nullptr) {
            return;  // the broker object is gone; the client is closing
        }
        const bool post = items.empty();
        items.push_back(std::move(item));
        if (post) {
            asio::post(io, [b = broker] { b->take(); });
        }
    }

    // Swaps the whole batch out under the lock, so handlers run without it and client threads can
    // go on queueing meanwhile.
    std::vector<Item> drain() {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<Item> out;
        out.swap(items);
        return out;
    }

    /// The client's callbacks may still run after its connection is
    /// destroyed; the one for the close comes last and frees the inbox.
    /// True when the inbox is to be freed by its caller (the close came
    /// already).
    bool orphan() {
        const std::lock_guard<std::mutex> lock(mutex);
        broker = nullptr;
        return closed;
    }
    /// The close callback; true when the inbox is to be freed by its caller.
    bool close() {
        // orphan() and close() each set their own flag and read the other's under the same mutex.
        // Whichever comes second returns true, so exactly one side frees the inbox.
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        return broker == nullptr;
    }

    asio::io_context& io;
    Broker* broker;
    std::mutex mutex;
    std::vector<Item> items;
    bool closed = false;
};

struct Broker::Nats {
    natsOptions* options = nullptr;
    natsConnection* connection = nullptr;
    std::unordered_map<uint64_t, natsSubscription*> subscriptions;

    ~Nats() {
        // Subscriptions belong to the connection, so they are released before it is closed and
        // destroyed.
        for (auto& [id, subscription] : subscriptions) {
            natsSubscription_Unsubscribe(subscription);
            natsSubscription_Destroy(subscription);
        }
        if (connection != nullptr) {
            natsConnection_Close(connection);
            natsConnection_Destroy(connection);
        }
        natsOptions_Destroy(options);
    }
};

namespace {

// The client's callbacks, on its threads: each only queues what happened.
void put(void* closure, Broker::Inbox::Kind kind) {
    Broker::Inbox::Item item;
    item.kind = kind;
    static_cast<Broker::Inbox*>(closure)->put(std::move(item));
}

void onLost(natsConnection* /*connection*/, void* closure) {
    put(closure, Broker::Inbox::Kind::Lost);
}

void onBack(natsConnection* /*connection*/, void* closure) {
    put(closure, Broker::Inbox::Kind::Back);
}

void onClosed(natsConnection* /*connection*/, void* closure) {
    auto* inbox = static_cast<Broker::Inbox*>(closure);
    // Queued before close() is called: once close() returns false, the Broker's destructor may
    // free the inbox at any moment, so it must not be touched after that.
    put(closure, Broker::Inbox::Kind::Closed);
    if (inbox->close()) {
        delete inbox;  // NOLINT(cppcoreguidelines-owning-memory): the client's last call
    }
}

void onMessage(natsConnection* /*connection*/, natsSubscription* subscription, natsMsg* msg,
               void* closure) {
    Broker::Inbox::Item item;
    item.subscription = natsSubscription_GetID(subscription);
    // Subject, data and reply point into the message, which this callback owns, so they are copied
    // before natsMsg_Destroy(). The data is copied by length because it may contain zero bytes.
    item.message.subject = natsMsg_GetSubject(msg);
    if (const char* data = natsMsg_GetData(msg); data != nullptr) {
        item.message.data.assign(data, static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    }
    if (const char* reply = natsMsg_GetReply(msg); reply != nullptr) {
        item.message.reply = reply;
    }
    item.message.noResponders = natsMsg_IsNoResponders(msg);
    natsMsg_Destroy(msg);
    static_cast<Broker::Inbox*>(closure)->put(std::move(item));
}

}  // namespace

Broker::Broker(asio::io_context& io, Logger& log, std::string url, std::string name)
    : io_(io),
      log_(log),
      url_(std::move(url)),
      name_(std::move(name)),
      inbox_(std::make_unique<Inbox>(io, *this)),
      nats_(std::make_unique<Nats>()),
      drainTimer_(io) {
    // The random part keeps the reply subjects of different processes apart. The closing dot makes
    // the request number a token of its own, which the "*" subscribed to in start() matches.
    std::random_device random;
    inboxPrefix_ = "_INBOX.mivo." + std::to_string(random()) + std::to_string(random()) + ".";
}

Broker::~Broker() {
    // Read before the reset, which destroys the connection. Without a connection no close callback
    // will come, so the inbox has to be deleted here.
    const bool connecting = nats_->connection != nullptr;
    nats_.reset();
    // With a connection, its close callback (on a client thread, maybe
    // later) frees the inbox.
    Inbox* inbox = inbox_.release();
    if (inbox->orphan() || !connecting) {
        delete inbox;  // NOLINT(cppcoreguidelines-owning-memory)
    }
}

void Broker::closeLibrary() {
    // Waits at most 2000 ms.
    nats_CloseAndWait(2000);
}

bool Broker::start(std::string& error) {
    Nats& n = *nats_;
    // Each option is set only while the ones before it succeeded, so `status` keeps the first
    // failure for the error text.
    natsStatus status = natsOptions_Create(&n.options);
    if (status == NATS_OK) {
        status = natsOptions_SetURL(n.options, url_.c_str());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetName(n.options, ("mivo-server " + name_).c_str());
    }
    if (status == NATS_OK) {
        // One shared delivery thread pool: a subscription per player would
        // otherwise be a thread per player.
        status = natsOptions_UseGlobalMessageDelivery(n.options, true);
    }
    if (status == NATS_OK) {
        // A claim is never heard by its own process: with nobody else
        // listening the broker answers "no responders" at once.
        status = natsOptions_SetNoEcho(n.options, true);
    }
    if (status == NATS_OK) {
        // -1 means no limit: the client goes on trying to reconnect, with a wait of 200 ms between
        // attempts.
        status = natsOptions_SetMaxReconnect(n.options, -1);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetReconnectWait(n.options, 200);
    }
    if (status == NATS_OK) {
        // A ping each second with at most two unanswered lets the client notice a silently dead
        // connection in a few seconds, without waiting for a TCP error.
        status = natsOptions_SetPingInterval(n.options, 1000);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetMaxPingsOut(n.options, 2);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetDisconnectedCB(n.options, &onLost, inbox_.get());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetReconnectedCB(n.options, &onBack, inbox_.get());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetClosedCB(n.options, &onClosed, inbox_.get());
    }
    if (status == NATS_OK) {
        // With a callback given, a failed first connect goes on in the background and returns
        // NATS_NOT_YET_CONNECTED. The late success arrives through onBack, so take() handles it
        // just like a reconnect, hook included.
        status = natsOptions_SetRetryOnFailedConnect(n.options, true, &onBack, inbox_.get());
    }
    if (status != NATS_OK) {
        error = std::string("broker options: ") + natsStatus_GetText(status);
        return false;
    }
    status = natsConnection_Connect(&n.connection, n.options);
    if (status == NATS_NOT_YET_CONNECTED) {
        // Counts as the start of an outage, so the line logged on connecting can tell how long it
        // took.
        lostAt_ = std::chrono::steady_clock::now();
        log_.line("broker %s not reachable yet: cross-process messages wait until it is",
                  url_.c_str());
    } else if (status != NATS_OK) {
        error = "broker " + url_ + ": " + natsStatus_GetText(status);
        return false;
    } else {
        log_.line("broker %s connected as process %s", url_.c_str(), name_.c_str());
    }
    natsSubscription* inbox = nullptr;
    status = natsConnection_Subscribe(&inbox, n.connection, (inboxPrefix_ + "*").c_str(),
                                      &onMessage, inbox_.get());
    if (status != NATS_OK) {
        error = std::string("broker inbox: ") + natsStatus_GetText(status);
        return false;
    }
    // Stored under key 0, not its real id, so that unsubscribe() and drain() cannot remove the
    // reply inbox; both refuse 0, which is also what a failed subscribe() returns. The handler
    // goes under the real id because take() looks it up by that.
    n.subscriptions.emplace(0, inbox);
    handlers_.emplace(static_cast<uint64_t>(natsSubscription_GetID(inbox)),
                      [this](const Message& m) { onInbox(m); });
    return true;
}

bool Broker::connected() const {
    return nats_->connection != nullptr &&
           natsConnection_Status(nats_->connection) == NATS_CONN_STATUS_CONNECTED;
}

uint64_t Broker::subscribe(const std::string& subject, Handler handler) {
    natsSubscription* subscription = nullptr;
    if (natsConnection_Subscribe(&subscription, nats_->connection, subject.c_str(), &onMessage,
                                 inbox_.get()) != NATS_OK) {
        log_.line("broker: cannot subscribe to %s", subject.c_str());
        return 0;
    }
    // A message may arrive before the handler is stored, but it is only queued. take() runs on the
    // network thread after this method has returned, and finds the handler then.
    const auto id = static_cast<uint64_t>(natsSubscription_GetID(subscription));
    nats_->subscriptions.emplace(id, subscription);
    handlers_.emplace(id, std::move(handler));
    return id;
}

void Broker::unsubscribe(uint64_t id) {
    const auto found = nats_->subscriptions.find(id);
    if (found == nats_->subscriptions.end() || id == 0) {
        return;
    }
    natsSubscription_Unsubscribe(found->second);
    natsSubscription_Destroy(found->second);
    nats_->subscriptions.erase(found);
    // Messages of this subscription still in the inbox find no handler in take() and are dropped.
    handlers_.erase(id);
}

void Broker::drain(uint64_t id) {
    const auto found = nats_->subscriptions.find(id);
    if (found == nats_->subscriptions.end() || id == 0) {
        return;
    }
    // Bounded: with the broker away the confirmation never comes, and
    // nothing more can arrive then anyway.
    constexpr int64_t kDrainMillis = 2000;
    // Returns at once and drains in the background. The handler stays registered until
    // watchDrains() sees the end; if the drain cannot even start, the subscription is removed
    // directly.
    if (natsSubscription_DrainTimeout(found->second, kDrainMillis) != NATS_OK) {
        unsubscribe(id);
        return;
    }
    draining_.push_back(id);
    watchDrains();
}

// The client tells of a finished drain only through a callback whose
// closure may outlive this object at the end; asking is simpler and a drain
// takes one round trip to the broker.
void Broker::watchDrains() {
    // One timer serves all drains. It is armed again after each check while any are left, and
    // drainWatched_ prevents a second wait from being started.
    if (drainWatched_ || draining_.empty()) {
        return;
    }
    drainWatched_ = true;
    constexpr auto kDrainCheck = std::chrono::milliseconds(20);
    drainTimer_.expires_after(kDrainCheck);
    drainTimer_.async_wait([this](const asio::error_code& error) {
        // A cancelled wait, as when the Broker is destroyed, must not touch this.
        if (error) {
            return;
        }
        drainWatched_ = false;
        std::vector<uint64_t> done;
        std::vector<uint64_t> still;
        for (const uint64_t id : draining_) {
            const auto found = nats_->subscriptions.find(id);
            const bool over =
                found == nats_->subscriptions.end() ||
                natsSubscription_DrainCompletionStatus(found->second) != NATS_ILLEGAL_STATE;
            (over ? done : still).push_back(id);
        }
        // Swapped before take(), because a handler run there may call drain() and add to
        // draining_; swapping later would lose that id.
        draining_.swap(still);
        if (!done.empty()) {
            // Must come before the unsubscribe() calls, which erase the handlers these last
            // messages need.
            take();  // what the drained subscriptions handed over last
            for (const uint64_t id : done) {
                unsubscribe(id);
            }
        }
        watchDrains();
    });
}

void Broker::publish(const std::string& subject, const std::string& data,
                     const std::string& reply) {
    const natsStatus status =
        reply.empty()
            ? natsConnection_Publish(nats_->connection, subject.c_str(), data.data(),
                                     static_cast<int>(data.size()))
            : natsConnection_PublishRequest(nats_->connection, subject.c_str(), reply.c_str(),
                                            data.data(), static_cast<int>(data.size()));
    if (status != NATS_OK) {
        log_.line("broker: message to %s lost: %s", subject.c_str(), natsStatus_GetText(status));
    }
}

void Broker::request(const std::string& subject, const std::string& data,
                     std::chrono::milliseconds timeout,
                     std::function<void(std::optional<Message>)> done) {
    if (!connected()) {
        // Posted, not called directly, so `done` never runs before request() has returned, whether
        // the broker is there or not.
        asio::post(io_, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    const uint64_t token = nextRequest_++;
    Pending pending{std::move(done), std::make_unique<asio::steady_timer>(io_)};
    pending.timer->expires_after(timeout);
    pending.timer->async_wait([this, token](const asio::error_code& error) {
        // Looked up by token because an answer may have removed the request after the timer
        // expired but before this ran; cancel() no longer stops such a wait.
        const auto found = pending_.find(token);
        if (error || found == pending_.end()) {
            return;
        }
        // `done` is moved out and the entry erased first, since the callback may start another
        // request and change pending_.
        auto finish = std::move(found->second.done);
        pending_.erase(found);
        finish(std::nullopt);
    });
    pending_.emplace(token, std::move(pending));
    publish(subject, data, inboxPrefix_ + std::to_string(token));
}

void Broker::onInbox(const Message& message) {
    const std::string tokenText = message.subject.substr(inboxPrefix_.size());
    // A subject ending in ".17" gives token 17. Text that is not a number gives 0, which matches
    // nothing because nextRequest_ starts at 1.
    const uint64_t token = std::strtoull(tokenText.c_str(), nullptr, 10);
    const auto found = pending_.find(token);
    if (found == pending_.end()) {
        return;  // answered already, or too late
    }
    auto finish = std::move(found->second.done);
    found->second.timer->cancel();
    pending_.erase(found);
    // A "no responders" reply arrives here as well, so `done` gets a message with noResponders
    // set, while a time-out gives it nothing.
    finish(message);
}

void Broker::take() {
    // Items are handled in the order they were queued. watchDrains() calls this too, so a posted
    // call may find the inbox empty and do nothing.
    for (Inbox::Item& item : inbox_->drain()) {
        switch (item.kind) {
            case Inbox::Kind::Message:
                if (const auto found = handlers_.find(static_cast<uint64_t>(item.subscription));
                    found != handlers_.end()) {
                    const Handler handler = found->second;  // it may unsubscribe itself
                    item.message.subscription = static_cast<uint64_t>(item.subscription);
                    handler(item.message);
                }
                break;
            case Inbox::Kind::Lost:
                lostAt_ = std::chrono::steady_clock::now();
                log_.line("broker %s unreachable: cross-process messages are lost until it is back",
                          url_.c_str());
                break;
            case Inbox::Kind::Back: {
                const double away =
                    lostAt_ == std::chrono::steady_clock::time_point{}
                        ? 0.0
                        : std::chrono::duration<double>(std::chrono::steady_clock::now() - lostAt_)
                              .count();
                log_.line("broker %s connected as process %s (after %.1f s without)", url_.c_str(),
                          name_.c_str(), away);
                if (reconnected_) {
                    reconnected_();
                }
                break;
            }
            case Inbox::Kind::Closed:
                log_.line("broker %s connection closed", url_.c_str());
                break;
        }
    }
}

}  // namespace mivo::server
