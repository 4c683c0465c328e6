/*
 * Builds the server's parts, connects them and runs them on one network loop. start() goes from
 * the store up through the game service and game server to the optional cluster parts, then opens
 * the game port and the web service. run() turns the calling thread into the network thread until
 * requestStop() posts the end. Work from other threads, such as upgraded WebSockets and finished
 * commits, reaches that thread by being posted to io.
 */
#include "server/app/Server.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "server/net/Asio.h"

#include "server/cluster/AccountNews.h"
#include "server/cluster/Broker.h"
#include "server/cluster/Ownership.h"
#include "server/cluster/Relay.h"
#include "server/cluster/SharedPresence.h"
#include "server/game/GameService.h"
#include "server/game/Seeder.h"
#include "server/http/HttpService.h"
#include "server/net/GameServer.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

// Makes the folder and any missing parents, each readable by the owner only
// (the default lies below ~/.local/share, which may not exist yet).
bool makeDirectory(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no data directory: give --data-dir, or set XDG_DATA_HOME or HOME";
        return false;
    }
    // Makes one prefix per round; the search starts at 1 to pass over a leading slash. "/a/b"
    // gives "/a", then "/a/b" when no slash is left and substr() takes the whole path. Parents
    // that exist already are passed over through EEXIST.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the data directory " + prefix;
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::string addressHost(const ServerOptions& options) {
    if (!options.publicHost.empty()) {
        return options.publicHost;
    }
    // The wildcard addresses mean every interface and are nothing a client can connect to, so
    // loopback stands in when no public host is given.
    if (options.bindAddress == "0.0.0.0" || options.bindAddress == "::") {
        return "127.0.0.1";
    }
    return options.bindAddress;
}

}  // namespace

// Members are destroyed in reverse order, and the later ones hold references to the earlier: the
// cluster parts go before the broker, the game server before the game, and store and io last. Keep
// that order when adding a part.
struct Server::Impl {
    asio::io_context io{1};
    std::unique_ptr<Store> store;
    std::unique_ptr<GameService> game;
    std::unique_ptr<GameServer> gameServer;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<Ownership> ownership;
    std::unique_ptr<SharedPresence> presence;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<AccountNews> news;
    std::atomic<bool> stopping{false};
};

Server::Server(ServerOptions options)
    : options_(std::move(options)), log_(options_.quiet), impl_(std::make_unique<Impl>()) {
    log_.setRateLimit(options_.logLinesPerSecond);
}

// The web service is stopped while the parts it posts to still exist. After run() this is its
// second stop.
Server::~Server() {
    if (impl_->http) {
        impl_->http->stop();
    }
    // Noted before the reset, since impl_ is gone afterwards; the broker library is closed only
    // once the Broker object has been destroyed.
    const bool clustered = impl_->broker != nullptr;
    impl_.reset();
    if (clustered) {
        Broker::closeLibrary();
    }
}

// The order matters, as each part is given references to those before it. On failure it returns
// false with error set and leaves the parts already built to the destructor.
bool Server::start(std::string& error) {
    Impl& d = *impl_;
    if (!makeDirectory(options_.resolvedDataDir(), error)) {
        return false;
    }
    const std::string dbPath = options_.resolvedDbPath();
    d.store = Store::open(dbPath, log_, error,
                          {options_.dbConnectTimeoutSeconds, options_.dbStatementTimeoutSeconds});
    if (!d.store || !seedNewDatabase(*d.store, options_, log_, error)) {
        return false;
    }
    d.game = std::make_unique<GameService>(*d.store, log_, options_);
    if (!d.game->loadPool(error)) {
        return false;
    }
    d.gameServer = std::make_unique<GameServer>(d.io, *d.game, *d.store, log_, options_);
    d.game->setAccountReads(d.gameServer.get());
    if (isPostgresUri(dbPath)) {
        // Other processes may count on the same database, with or without
        // a broker between them.
        d.game->countUsesInDatabase();
    }
    // Joined before the game port opens, so the account claims are in place before the first login
    // can arrive. Without a broker URL the cluster members stay null.
    if (!options_.brokerUrl.empty() && !joinCluster(error)) {
        return false;
    }
    if (!d.gameServer->listen(options_.bindAddress, options_.gamePort, error)) {
        return false;
    }
    d.http = std::make_unique<HttpService>(*d.store, log_, options_);
    // The WebSocket door: upgraded on the web side, served by the game
    // server on its own thread like a TCP connection.
    d.http->setWebSocketDoor(d.io, [this, &d](WebSocketUpgrade upgrade) {
        // The handler is mutable so that the socket and strings can be moved out of its own copy
        // of the upgrade; the socket changes hands on the network thread.
        asio::post(d.io, [this, &d, upgrade = std::move(upgrade)]() mutable {
            Connection::WebSocketFraming framing;
            framing.maxMessageBytes = static_cast<std::size_t>(options_.webSocketMaxFrameBytes);
            framing.head = std::move(upgrade.head);
            framing.binaryProtocol = upgrade.binaryProtocol;
            framing.address = std::move(upgrade.address);
            d.gameServer->admitWebSocket(std::move(upgrade.socket), std::move(framing));
        });
    });
    if (!d.http->start(error)) {
        return false;
    }
    // Read back from the running services and not from the options, so the addresses built below
    // name the ports really in use.
    ports_ = {d.gameServer->port(), d.http->httpPort(), d.http->httpsPort()};
    d.game->setHeadUrlBase("http://" + addressHost(options_) + ":" + std::to_string(ports_.http) +
                           "/head/");
    // The web page address is left empty when no web root is set.
    d.game->setPublicAddresses(options_.publicHost, {ports_.game, ports_.http, ports_.https},
                               options_.webRoot.empty() ? std::string()
                                                        : "http://" + addressHost(options_) + ":" +
                                                              std::to_string(ports_.http) + "/");
    log_.line("database %s; listening on %s: game %d, http %d, https %d",
              printableDatabase(dbPath).c_str(), options_.bindAddress.c_str(), ports_.game,
              ports_.http, ports_.https);
    return true;
}

bool Server::joinCluster(std::string& error) {
    Impl& d = *impl_;
    std::string name = options_.processName;
    if (name.empty()) {
        // Zero-filled, and one byte is held back from gethostname(), so a cut host name still ends
        // in a zero.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // The process id keeps two servers on one host apart, as in "host-4321".
        name = std::string(host) + "-" + std::to_string(::getpid());
    }
    d.broker = std::make_unique<Broker>(d.io, log_, options_.brokerUrl, name);
    if (!d.broker->start(error)) {
        return false;
    }
    // A hung owner keeps a login waiting at most this long.
    d.ownership = std::make_unique<Ownership>(
        *d.broker, *d.game, *d.store, log_, std::chrono::milliseconds(2000),
        [&d](const std::function<void()>& work) { d.gameServer->runStaged(work); });
    // From here the game has its claims; ownership had to be built first, on a broker already
    // started.
    d.game->setAccountClaims(d.ownership.get());
    // Comes before the relay and the account news, as both take a reference to it.
    d.presence = std::make_unique<SharedPresence>(d.io, *d.broker, d.game->presence());
    d.presence->start();
    d.relay = std::make_unique<Relay>(
        d.io, *d.broker, *d.game, *d.presence, log_,
        [&d](const std::function<void()>& work) { d.gameServer->runStaged(work); });
    d.relay->start();
    d.news = std::make_unique<AccountNews>(
        *d.broker, *d.game, *d.presence, log_,
        [&d](const std::function<void()>& work) { d.gameServer->runStaged(work); });
    d.news->start();
    return true;
}

// Blocks until the loop stops. With handleSignals false, the caller has to call requestStop()
// itself.
void Server::run(bool handleSignals) {
    Impl& d = *impl_;
    asio::signal_set signals(d.io);
    if (handleSignals) {
        signals.add(SIGINT);
        signals.add(SIGTERM);
        signals.async_wait([this](const asio::error_code& error, int number) {
            // Destroying the signal set cancels the wait, which then reports an error and must not
            // count as a signal.
            if (!error) {
                log_.line("signal %d: stopping", number);
                requestStop();
            }
        });
    }
    // From here on this thread is the network thread: its changes are
    // written behind, and each group commit releases the answers waiting on
    // it.
    d.store->writeBehind([&d] {
        // The release is posted, not called directly, so it runs on the network thread whichever
        // thread reports the commit. Ownership is null outside a cluster.
        asio::post(d.io, [&d] {
            if (d.gameServer) {
                d.gameServer->releaseDurable();
            }
            if (d.ownership) {
                d.ownership->releaseDurable();
            }
        });
    });
    d.io.run();
    if (d.http) {
        d.http->stop();
    }
    log_.line("stopped");
}

// May be called from another thread, and more than once: the atomic exchange lets the first call
// through and the rest return. Before run(), the posted work waits and ends the loop once it
// starts.
void Server::requestStop() {
    Impl& d = *impl_;
    if (d.stopping.exchange(true)) {
        return;
    }
    asio::post(d.io, [&d] {
        if (d.gameServer) {
            // The game server stops first, on its own thread, because io.stop() makes run() return
            // without handling what is still queued.
            d.gameServer->stop();
        }
        d.io.stop();
    });
}

// One line of name=value pairs that a program can read, for example "listening game=9000 http=8080
// https=8443".
std::string listeningLine(const ListeningPorts& ports) {
    return "listening game=" + std::to_string(ports.game) + " http=" + std::to_string(ports.http) +
           " https=" + std::to_string(ports.https);
}

}  // namespace mivo::server
