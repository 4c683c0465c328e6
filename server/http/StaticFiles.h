#pragma once
// The browser game's files, served from --web-root on the HTTP port. Every
// answer carries the cross-origin isolation headers (the page's game runs
// threads over shared memory, which browsers allow only on an isolated
// page). Only names of letters, digits, '.', '_', '-' and '/' are served,
// never a name with ".." or a hidden part, never a file outside the root
// (links are followed and checked), never one over the size limit. "/" is
// "/index.html". A "NAME.gz" next to the file is sent instead, gzip-encoded,
// to a client that accepts gzip. Files are streamed from disk by the
// transport; each answer has an ETag, and a request naming it in
// If-None-Match gets a bodiless 304.

#include <cstddef>
#include <string>

#include "server/http/WebRequest.h"

namespace mivo::server {

class StaticFiles {
  public:
    static constexpr std::size_t kMaxFileBytes = 32u * 1024u * 1024u;

    /// `root` empty: nothing is served (every path is 404).
    explicit StaticFiles(const std::string& root);

    bool enabled() const { return !root_.empty(); }
    WebResponse serve(const WebRequest& request) const;

    /// The headers of a cross-origin isolated answer.
    static void addIsolationHeaders(WebResponse& response);

  private:
    std::string root_;  // canonical, empty when not serving
};

}  // namespace mivo::server
