#include "server/http/HttpService.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "server/net/AsioSsl.h"

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/http/AnimalFaces.h"
#include "server/http/Certificate.h"
#include "server/http/FollowApi.h"
#include "server/http/HeadPicture.h"
#include "server/http/StaticFiles.h"
#include "server/http/WebServer.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

constexpr std::size_t kHeadCacheLimit = 4096;

std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

WebLimits limitsOf(const ServerOptions& options) {
    WebLimits limits;
    limits.headTimeout = millis(options.httpHeadTimeoutSeconds);
    limits.idleTimeout = millis(options.httpIdleTimeoutSeconds);
    limits.maxPerAddress = options.httpMaxPerAddress;
    limits.maxConnections = options.httpMaxConnections;
    return limits;
}

/// The uid of "/head/<1 to 10 digits>.png"; 0 for any other path.
long long headUid(const std::string& path) {
    static constexpr std::string_view kPrefix = "/head/";
    static constexpr std::string_view kSuffix = ".png";
    if (path.size() <= kPrefix.size() + kSuffix.size() || path.rfind(kPrefix, 0) != 0 ||
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    const std::string digits =
        path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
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
          faces(AnimalFaces::load(o.emojiFont, l)) {}

    Store& store;
    Logger& log;
    const ServerOptions& options;
    FollowApi follow;
    StaticFiles files;
    WebSocketDoor door;
    const AnimalFaces faces;
    // Both ports share one event loop on one thread; the handlers only read
    // the database briefly and render a picture at most once per account.
    asio::io_context io{1};
    asio::ssl::context tls{asio::ssl::context::tls_server};
    std::unique_ptr<WebServer> http;
    std::unique_ptr<WebServer> https;
    std::thread thread;
    std::unordered_map<int32_t, std::string> heads;

    std::string headPicture(int32_t uid) {
        auto found = heads.find(uid);
        if (found != heads.end()) {
            return found->second;
        }
        if (heads.size() >= kHeadCacheLimit) {
            heads.clear();
        }
        return heads[uid] = renderHeadPicture(uid, faces);
    }

    WebResponse serveHttp(const WebRequest& req) {
        if (req.path.rfind("/head/", 0) == 0 || !files.enabled()) {
            return serveHead(req);
        }
        return files.serve(req);
    }

    void takeWebSocket(asio::ip::tcp::socket socket, std::string received) {
        asio::error_code ec;
        const asio::ip::tcp protocol = socket.local_endpoint(ec).protocol();
        if (!ec) {
            const auto handle = socket.release(ec);
            if (!ec) {
                door(handle, protocol, std::move(received));
                return;
            }
        }
        log.line("http: a WebSocket could not be handed over: %s", ec.message().c_str());
        socket.close(ec);
    }

    WebResponse serveHead(const WebRequest& req) {
        const long long uid = headUid(req.path);
        if (uid < 1 || uid > 2147483647LL || !store.accountExists(static_cast<int32_t>(uid))) {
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

    WebResponse serveFollow(const WebRequest& req) {
        if (req.path != "/gameapi/gameAttentionUser") {
            return plain(404, "not found\n");
        }
        const FollowAnswer a =
            follow.handle(req.parameter("id"), req.parameter("user_by_id"), req.parameter("token"));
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
    const WebLimits limits = limitsOf(d.options);
    d.http = std::make_unique<WebServer>(
        d.io, d.log, "http", limits, [&d](const WebRequest& r) { return d.serveHttp(r); }, nullptr);
    if (d.door) {
        d.http->setWebSocketTaker([&d](asio::ip::tcp::socket socket, std::string received) {
            d.takeWebSocket(std::move(socket), std::move(received));
        });
    }
    if (!d.options.webRoot.empty() && !d.files.enabled()) {
        error = "the web root " + d.options.webRoot + " is not a folder";
        return false;
    }
    d.https = std::make_unique<WebServer>(
        d.io, d.log, "https", limits, [&d](const WebRequest& r) { return d.serveFollow(r); },
        &d.tls);
    const std::string& host = d.options.bindAddress;
    if (!d.http->listen(host, d.options.httpPort, error) ||
        !d.https->listen(host, d.options.httpsPort, error)) {
        return false;
    }
    d.thread = std::thread([&d] { d.io.run(); });
    return true;
}

void HttpService::stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        asio::post(d.io, [&d] {
            d.http->stop();
            d.https->stop();
            d.io.stop();
        });
        d.thread.join();
    }
}

void HttpService::setWebSocketDoor(WebSocketDoor door) {
    impl_->door = std::move(door);
}

int HttpService::httpPort() const {
    return impl_->http ? impl_->http->port() : 0;
}
int HttpService::httpsPort() const {
    return impl_->https ? impl_->https->port() : 0;
}

}  // namespace mivo::server
