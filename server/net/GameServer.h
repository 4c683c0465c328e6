#pragma once
// The game protocol's TCP side: accepts connections, hands their requests to
// the GameService, drops silent connections (heartbeat time-out) and runs the
// service's periodic sweep. Everything runs on the io_context's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/net/Asio.h"

#include "server/game/AccountReads.h"
#include "server/net/Connection.h"
#include "server/net/ProxyHandshake.h"
#include "server/net/SweepList.h"
#include "server/store/AccountReader.h"

namespace mivo::server {

class GameService;
class Logger;
class Store;
struct ServerOptions;

class GameServer : public ConnectionListener, public AccountReads {
  public:
    GameServer(asio::io_context& io, GameService& service, Store& store, Logger& log,
               const ServerOptions& options);

    /// Bind and listen; false with `error` set when the port is taken.
    bool listen(const std::string& address, int port, std::string& error);
    int port() const { return port_; }

    /// Stop accepting and close every connection.
    void stop();

    std::size_t connectionCount() const { return open_.size(); }

    /// A connection from the WebSocket door, already upgraded on the web
    /// side (its socket moved to this server's io_context). The same limits
    /// and time-outs as the TCP port apply. The io_context's thread.
    void admitWebSocket(asio::ip::tcp::socket socket, Connection::WebSocketFraming framing);

    void onRequest(Connection& connection, const Request& request) override;
    void onClosed(Connection& connection) override;
    bool staging() const override { return staging_; }
    void onStaged(Connection& connection) override;
    void onHolding(Connection& connection) override;
    void onFlushWanted(Connection& connection) override;
    void onFirstBytes(Connection& connection) override;

    /// Run `work` (from outside a request: the broker's messages) as the
    /// handling of a request runs: its answers wait for the changes it
    /// queued, the service's due work is re-armed after it.
    void runStaged(const std::function<void()>& work);

    /// The store made more changes durable: send the answers that waited.
    void releaseDurable();

    /// On the account reader's thread; `done` then runs staged on this
    /// server's thread.
    void read(int32_t uid, Peer& peer, std::function<void(AccountLoad)> done) override;
    void readKey(std::string publicKey, int32_t uid, Peer& peer,
                 std::function<void(KeyLoad)> done) override;
    void countUses(std::vector<UseAsk> asks, Peer& peer,
                   std::function<void(std::vector<UseCount>)> done) override;

  private:
    /// Run `done` on the network thread as a request's handling is, unless
    /// the connection has closed meanwhile.
    void backOnNetworkThread(std::weak_ptr<Connection> weak, std::function<void()> done);
    void accept();
    /// Log that accept() failed, at most once a minute for running out of
    /// descriptors, which repeats until a connection closes.
    void reportAcceptFailure(const asio::error_code& error);
    /// Take a freshly accepted socket, or refuse it when a limit is reached.
    /// `client`: the address a balancer's PROXY header named, if any.
    void admit(asio::ip::tcp::socket socket,
               std::optional<Connection::WebSocketFraming> framing = std::nullopt,
               std::string client = {});
    /// The connection has logged in or closed: it no longer waits to log in.
    void releasePending(Connection& connection);
    /// The connection sent its first bytes or closed: it can no longer be
    /// asked to make room.
    void forgetSilent(Connection& connection);
    /// Close the oldest connection that has sent nothing yet, of `address`
    /// or of any address when it is empty; false when there is none.
    bool makeRoom(const std::string& address);
    void scheduleSweep();
    /// One slice of the connections' time-out checks; once a sweep interval
    /// the service's own sweep.
    void sweepSlice();
    /// Arm the timer for the service's next held-back work, if sooner.
    void armDueTimer();
    /// Run `work` with sends staged, then release them with the changes it
    /// queued.
    template <typename Work>
    void staged(Work work);

    GameService& service_;
    Store& store_;
    Logger& log_;
    const ServerOptions& options_;
    asio::ip::tcp::acceptor acceptor_;
    ProxyHandshake proxy_;
    asio::steady_timer sweepTimer_;
    asio::steady_timer acceptRetry_;
    asio::steady_timer dueTimer_;
    std::optional<std::chrono::steady_clock::time_point> dueAt_;
    std::chrono::milliseconds heartbeatTimeout_;
    std::chrono::milliseconds loginTimeout_;
    std::chrono::milliseconds sweepInterval_;
    // The sweep interval is cut into this many slices, each checking as
    // many connections; the service sweeps once every `slices_` ticks.
    std::size_t slices_ = 1;
    std::size_t tick_ = 0;
    SweepList<std::shared_ptr<Connection>> open_;
    // Connections that have not logged in yet, and how many per address.
    std::unordered_set<uint64_t> pending_;
    std::unordered_map<std::string, int> pendingByAddress_;
    // Of those, the ones that have sent nothing at all, oldest (smallest id)
    // first, in all and per address: when a limit is reached they make room
    // for a newcomer, so silent sockets cannot keep a real login out.
    std::map<uint64_t, std::weak_ptr<Connection>> silent_;
    std::unordered_map<std::string, std::map<uint64_t, std::weak_ptr<Connection>>> silentByAddress_;
    bool staging_ = false;
    std::vector<std::shared_ptr<Connection>> staged_;
    std::unordered_map<uint64_t, std::weak_ptr<Connection>> holding_;
    // Connections with bytes to write once the handlers of this turn have
    // run: what one turn sends to a connection leaves in one write, and the
    // writes of a turn go together, so a client woken by the first of them
    // is still awake for the next (on loopback the sender pays every wake-up).
    std::vector<std::shared_ptr<Connection>> toWrite_;
    bool writePosted_ = false;
    // Every connection reads into this one buffer (one thread reads at a time).
    std::vector<uint8_t> readScratch_;
    std::chrono::steady_clock::time_point lastDescriptorReport_{};
    bool outOfDescriptors_ = false;
    uint64_t nextId_ = 1;
    int port_ = 0;
    bool stopped_ = false;
    // Last: its thread ends before anything its reads come back to.
    AccountReader accountReader_;
};

}  // namespace mivo::server
