#include "server/http/HttpService.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <httplib.h>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/http/AnimalFaces.h"
#include "server/http/Certificate.h"
#include "server/http/FollowApi.h"
#include "server/http/HeadPicture.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

constexpr std::size_t kHeadCacheLimit = 4096;

void limit(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    server.set_payload_max_length(4096);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
}

bool bindPort(httplib::Server& server, const std::string& host, int wanted, int& bound) {
    if (wanted == 0) {
        bound = server.bind_to_any_port(host);
        return bound > 0;
    }
    bound = wanted;
    return server.bind_to_port(host, wanted);
}

}  // namespace

struct HttpService::Impl {
    Impl(Store& s, Logger& l, const ServerOptions& o)
        : store(s),
          log(l),
          options(o),
          follow(s, l, o.followSecret),
          faces(AnimalFaces::load(o.emojiFont, l)) {}

    Store& store;
    Logger& log;
    const ServerOptions& options;
    FollowApi follow;
    const AnimalFaces faces;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread httpThread;
    std::thread httpsThread;
    int httpPort = 0;
    int httpsPort = 0;
    std::mutex headMutex;
    std::unordered_map<int32_t, std::string> heads;

    std::string headPicture(int32_t uid) {
        std::lock_guard<std::mutex> lock(headMutex);
        auto found = heads.find(uid);
        if (found != heads.end()) {
            return found->second;
        }
        if (heads.size() >= kHeadCacheLimit) {
            heads.clear();
        }
        return heads[uid] = renderHeadPicture(uid, faces);
    }

    void serveHead(const httplib::Request& req, httplib::Response& res) {
        const std::string digits = req.matches[1];
        const long long uid = digits.size() <= 10 ? std::stoll(digits) : 0;
        if (uid < 1 || uid > 2147483647LL || !store.accountExists(static_cast<int32_t>(uid))) {
            res.status = 404;
            res.set_content("no such head picture\n", "text/plain");
            return;
        }
        const std::string png = headPicture(static_cast<int32_t>(uid));
        if (png.empty()) {
            res.status = 500;
            return;
        }
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(png, "image/png");
    }

    void serveFollow(const httplib::Request& req, httplib::Response& res) {
        const FollowAnswer a =
            follow.handle(req.get_param_value("id"), req.get_param_value("user_by_id"),
                          req.get_param_value("token"));
        res.status = a.status;
        res.set_content(a.body, "application/json");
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

    d.http = std::make_unique<httplib::Server>();
    limit(*d.http);
    d.http->Get(R"(/head/(\d+)\.png)", [&d](const httplib::Request& req, httplib::Response& res) {
        d.serveHead(req, res);
    });

    d.https = std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str());
    if (!d.https->is_valid()) {
        error = "cannot use the certificate " + certPath + " with the key " + keyPath;
        return false;
    }
    limit(*d.https);
    d.https->Get(
        "/gameapi/gameAttentionUser",
        [&d](const httplib::Request& req, httplib::Response& res) { d.serveFollow(req, res); });

    const std::string& host = d.options.bindAddress;
    if (!bindPort(*d.http, host, d.options.httpPort, d.httpPort)) {
        error = "cannot listen for HTTP on " + host + ":" + std::to_string(d.options.httpPort);
        return false;
    }
    if (!bindPort(*d.https, host, d.options.httpsPort, d.httpsPort)) {
        error = "cannot listen for HTTPS on " + host + ":" + std::to_string(d.options.httpsPort);
        return false;
    }
    d.httpThread = std::thread([&d] { d.http->listen_after_bind(); });
    d.httpsThread = std::thread([&d] { d.https->listen_after_bind(); });
    // stop() only ends a listener that is already running, so wait for both
    // before anyone can ask for it.
    for (int i = 0; i < 2000 && !(d.http->is_running() && d.https->is_running()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HttpService::stop() {
    Impl& d = *impl_;
    if (d.http) {
        d.http->stop();
    }
    if (d.https) {
        d.https->stop();
    }
    if (d.httpThread.joinable()) {
        d.httpThread.join();
    }
    if (d.httpsThread.joinable()) {
        d.httpsThread.join();
    }
}

int HttpService::httpPort() const {
    return impl_->httpPort;
}
int HttpService::httpsPort() const {
    return impl_->httpsPort;
}

}  // namespace mivo::server
