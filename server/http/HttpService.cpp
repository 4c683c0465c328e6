#include "server/http/HttpService.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
#include <utility>

#include <unistd.h>
#include <unordered_map>

#include "server/net/AsioSsl.h"

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/http/AnimalFaces.h"
#include "server/http/Certificate.h"
#include "server/http/DoorGate.h"
#include "server/http/FollowApi.h"
#include "server/http/HeadPicture.h"
#include "server/http/StaticFiles.h"
#include "server/http/StoreWorker.h"
#include "server/http/WebServer.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

constexpr std::size_t kHeadCacheLimit = 4096;
// Follows waiting for the database past the one it is on; more are answered
// "not saved" at once. A follow is one click, so this many waiting means
// the database is far behind, and each one holds a connection.
constexpr std::size_t kFollowsWaiting = 64;

// Rounds to the nearest millisecond: 0.25 gives 250, but 0.0004 gives 0.
std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

WebLimits limitsOf(const ServerOptions& options) {
    WebLimits limits;
    limits.headTimeout = millis(options.httpHeadTimeoutSeconds);
    limits.idleTimeout = millis(options.httpIdleTimeoutSeconds);
    limits.maxPerAddress = options.httpMaxPerAddress;
    limits.maxConnections = options.httpMaxConnections;
    limits.proxyProtocolFrom = options.proxyProtocolFrom;
    return limits;
}

/// The uid of "/head/<1 to 10 digits>.png"; 0 for any other path.
long long headUid(const std::string& path) {
    static constexpr std::string_view kPrefix = "/head/";
    static constexpr std::string_view kSuffix = ".png";
    // The size test comes first so that prefix and suffix cannot overlap and at least one
    // character lies between them: "/head/.png" has 10 characters, 6 + 4, and is refused.
    if (path.size() <= kPrefix.size() + kSuffix.size() || path.rfind(kPrefix, 0) != 0 ||
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    const std::string digits =
        path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    // Ten digits fit a long long, so stoll cannot overflow and throw. Whether the number fits an
    // int32_t is left to serveHead.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoll(digits);
}

WebResponse plain(int status, const char* text) {
    WebResponse response;
    response.status = status;
    response.body = text;
    return response;
}

}  // namespace

struct HttpService::Impl {
    Impl(Store& s, Logger& l, const ServerOptions& o)
        : store(s),
          log(l),
          options(o),
          follow(s, l, o.followSecret),
          files(o.webRoot),
          faces(AnimalFaces::load(o.emojiFont, l)),
          doorRules{o.webDoorOpen(), o.webOrigins, o.forwardedFrom} {}

    Store& store;
    Logger& log;
    const ServerOptions& options;
    FollowApi follow;
    StaticFiles files;
    WebSocketDoor door;
    const AnimalFaces faces;
    const DoorRules doorRules;
    // Both ports share one event loop on one thread; the handlers only read
    // the database briefly and render a picture at most once per account.
    asio::io_context io{1};
    StoreWorker follows{kFollowsWaiting};
    std::unordered_map<uint64_t, WebReply> waitingFollows;  // the loop's thread only
    uint64_t nextFollow = 1;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    std::unique_ptr<WebServer> web;
    asio::io_context* gameLoop = nullptr;
    std::thread thread;
    std::unordered_map<int32_t, std::string> heads;

    std::string headPicture(int32_t uid) {
        auto found = heads.find(uid);
        if (found != heads.end()) {
            return found->second;
        }
        // Emptying the whole map bounds memory without tracking ages; a dropped picture is drawn
        // again when next asked for.
        if (heads.size() >= kHeadCacheLimit) {
            heads.clear();
        }
        return heads[uid] = renderHeadPicture(uid, faces);
    }

    // Both ports serve heads and the page, so a page loaded over HTTPS
    // finds them on its own origin; the follow API is HTTPS only.
    WebResponse serve(const WebRequest& req, const WebPeer& peer) {
        if (peer.tls && req.path.rfind("/gameapi/", 0) == 0) {
            return plain(404, "not found\n");  // any path serveLater() leaves
        }
        if (req.path.rfind("/head/", 0) == 0) {
            return serveHead(req);
        }
        if (!files.enabled()) {
            return plain(404, "not found\n");
        }
        return files.serve(req);
    }

    // On the web side's thread: the socket moves onto the game loop here,
    // so what crosses to the other thread is a socket the game loop owns.
    void takeWebSocket(asio::ip::tcp::socket socket, std::string head, const WebRequest& req,
                       const WebPeer& peer) {
        asio::error_code ec;
        const asio::ip::tcp protocol =
            peer.tls ? asio::ip::tcp::v6() : socket.local_endpoint(ec).protocol();
        WebSocketUpgrade upgrade{asio::ip::tcp::socket(*gameLoop), std::move(head),
                                 headerListHas(req.header("sec-websocket-protocol"), "binary"),
                                 clientAddress(doorRules, req, peer)};
        if (!ec) {
            const auto handle = socket.release(ec);
            if (!ec) {
                upgrade.socket.assign(protocol, handle, ec);
                if (ec) {
                    ::close(handle);
                } else {
                    door(std::move(upgrade));
                    return;
                }
            }
        }
        log.line("http: a WebSocket could not be handed over: %s", ec.message().c_str());
        socket.close(ec);
    }

    // Every uid in range gets its face, account or not: the answer tells
    // nobody which uids exist, and needs no database.
    WebResponse serveHead(const WebRequest& req) {
        const long long uid = headUid(req.path);
        if (uid < 1 || uid > 2147483647LL) {
            return plain(404, "no such head picture\n");
        }
        WebResponse response;
        response.body = headPicture(static_cast<int32_t>(uid));
        if (response.body.empty()) {
            return plain(500, "no picture\n");
        }
        response.contentType = "image/png";
        response.headers.emplace_back("Cache-Control", "max-age=3600");
        return response;
    }

    // A follow reads and writes the database, which may take up to its
    // statement time-out (or never answer): it runs on the follow worker
    // and is answered when done, so the web thread never waits for it.
    // While the store is stalled, or too many wait, it is not saved at once.
    bool serveLater(const WebRequest& req, const WebPeer& peer, const WebReply& reply) {
        if (!peer.tls || req.path != "/gameapi/gameAttentionUser") {
            return false;
        }
        // The reply (which holds the connection) stays on this thread: the
        // worker never ends a connection.
        const uint64_t ticket = nextFollow++;
        waitingFollows.emplace(ticket, reply);
        auto job = [this, ticket, id = req.parameter("id"), userById = req.parameter("user_by_id"),
                    token = req.parameter("token")] {
            const FollowAnswer a = follow.handle(id, userById, token, !store.stalled());
            asio::post(io, [this, ticket, a] { answerFollow(ticket, a); });
        };
        if (!follows.submit(std::move(job))) {
            log.line("follow request: %zu follows wait for the database already", kFollowsWaiting);
            answerFollow(ticket, follow.handle(req.parameter("id"), req.parameter("user_by_id"),
                                               req.parameter("token"), false));
        }
        return true;
    }

    void answerFollow(uint64_t ticket, const FollowAnswer& a) {
        const auto found = waitingFollows.find(ticket);
        if (found == waitingFollows.end()) {
            return;
        }
        const WebReply reply = std::move(found->second);
        waitingFollows.erase(found);
        reply(followResponse(a));
    }

    static WebResponse followResponse(const FollowAnswer& a) {
        WebResponse response;
        response.status = a.status;
        response.contentType = "application/json";
        response.body = a.body;
        return response;
    }

    bool loadCertificate(const std::string& certPath, const std::string& keyPath) {
        asio::error_code ec;
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1,
                        ec);
        tls.use_certificate_chain_file(certPath, ec);
        if (!ec) {
            tls.use_private_key_file(keyPath, asio::ssl::context::pem, ec);
        }
        return !ec;
    }
};

HttpService::HttpService(Store& store, Logger& log, const ServerOptions& options)
    : impl_(std::make_unique<Impl>(store, log, options)) {}

HttpService::~HttpService() {
    stop();
}

bool HttpService::start(std::string& error) {
    Impl& d = *impl_;
    const std::string certPath = d.options.resolvedCertPath();
    const std::string keyPath = d.options.resolvedKeyPath();
    if (!ensureCertificate(certPath, keyPath, d.options.publicHost, d.log, error)) {
        return false;
    }
    if (d.options.followSecret.empty()) {
        d.log.line("no follow signing prefix configured: the follow API refuses every token");
    }
    if (!d.loadCertificate(certPath, keyPath)) {
        error = "cannot use the certificate " + certPath + " with the key " + keyPath;
        return false;
    }
    if (!d.options.webRoot.empty() && !d.files.enabled()) {
        error = "the web root " + d.options.webRoot + " is not a folder";
        return false;
    }
    d.web = std::make_unique<WebServer>(d.io, d.log, limitsOf(d.options), d.tls);
    d.web->setHandler([&d](const WebRequest& r, const WebPeer& p) { return d.serve(r, p); });
    d.web->setLaterHandler([&d](const WebRequest& r, const WebPeer& p, const WebReply& reply) {
        return d.serveLater(r, p, reply);
    });
    if (d.door) {
        d.web->setWebSocketTaker(
            [&d](const WebRequest& r, const WebPeer& p) { return doorRefusal(d.doorRules, r, p); },
            [&d](asio::ip::tcp::socket socket, std::string head, const WebRequest& r,
                 const WebPeer& p) { d.takeWebSocket(std::move(socket), std::move(head), r, p); });
    }
    if (!d.web->listen(d.options.bindAddress, d.options.httpPort, d.options.httpsPort, error)) {
        return false;
    }
    d.follows.start();
    d.thread = std::thread([&d] { d.io.run(); });
    return true;
}

void HttpService::stop() {
    Impl& d = *impl_;
    // No follow answer is posted to the loop after this.
    d.follows.stop();
    if (d.thread.joinable()) {
        asio::post(d.io, [&d] {
            d.waitingFollows.clear();
            d.web->stop();
            d.io.stop();
        });
        d.thread.join();
    }
}

void HttpService::setWebSocketDoor(asio::io_context& gameLoop, WebSocketDoor door) {
    impl_->gameLoop = &gameLoop;
    impl_->door = std::move(door);
}

int HttpService::httpPort() const {
    return impl_->web ? impl_->web->httpPort() : 0;
}
int HttpService::httpsPort() const {
    return impl_->web ? impl_->web->httpsPort() : 0;
}

}  // namespace mivo::server
