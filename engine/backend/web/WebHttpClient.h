#pragma once
// WebHttpClient: the engine's HTTP GET through the browser's fetch(). The
// body is read as a stream and the transfer aborted as soon as it passes
// the size limit; the time-out aborts the whole request. The answer is
// handed back on the main thread (the browser's), where fetch runs; a
// cancelled request is aborted and its answer never delivered.
//
// The browser adds what a page must obey: a cross-origin address is
// fetched only if its server allows it (CORS, and on the cross-origin
// isolated game page also Cross-Origin-Resource-Policy); a refused one
// fails with status 0 like an unreachable server. The CA file setting
// does not apply (the browser's own trust store does).
//
// Main thread only.

#include "engine/net/HttpClient.h"

namespace engine::web {

class WebHttpClientAccess;

class WebHttpClient final : public HttpClient {
  public:
    WebHttpClient();
    ~WebHttpClient() override;

  protected:
    void startRequest(const Request& request) override;
    void abortRequest(HttpRequestId id) override;

  private:
    friend class WebHttpClientAccess;
    void deliver(HttpRequestId id, HttpResponse response);
};

}  // namespace engine::web
