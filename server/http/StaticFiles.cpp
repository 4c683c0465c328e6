/*
 * Maps a request path to a file below one root folder and describes the answer, leaving the file
 * itself unread. The constructor resolves the root once; serve then checks the name, resolves
 * links, confirms the result is still below the root, picks the packed or plain form and sets the
 * caching headers. A failure at any of these checks ends in the same 404, except that an unusable
 * packed form falls back to the plain file.
 */
#include "server/http/StaticFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace mivo::server {
namespace {

namespace fs = std::filesystem;

// A list of permitted characters, so '%', backslashes and control characters are refused without a
// case for each.
bool safeName(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    for (char c : path) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (!ok) {
            return false;
        }
    }
    // No empty, hidden ("." first, which covers "..") or trailing parts.
    return path.find("//") == std::string::npos && path.find("/.") == std::string::npos &&
           path.back() != '/';
}

// Chosen by the ending, case-sensitively; an unlisted ending gets the generic binary type.
// "/a.json" does not match ".js", because the whole suffix must sit at the end.
const char* contentType(const std::string& path) {
    static constexpr std::pair<std::string_view, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".ttf", "font/ttf"},
        {".mp3", "audio/mpeg"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [suffix, type] : kTypes) {
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return type;
        }
    }
    return "application/octet-stream";
}

WebResponse notFound() {
    WebResponse response;
    response.status = 404;
    response.body = "not found\n";
    StaticFiles::addIsolationHeaders(response);
    return response;
}

// Both paths must already be canonical, as this compares text only. The '/' test after the root
// matters: with root "/srv/web", "/srv/web2/a" shares the prefix but is refused.
bool within(const fs::path& file, const std::string& root) {
    const std::string text = file.string();
    return text.size() > root.size() && text.compare(0, root.size(), root) == 0 &&
           text[root.size()] == '/';
}

/// The file's size and a tag that changes whenever its content may have.
bool describe(const fs::path& file, bool packed, uint64_t& size, std::string& tag) {
    std::error_code ec;
    size = fs::file_size(file, ec);
    if (ec || size > StaticFiles::kMaxFileBytes) {
        return false;
    }
    const auto written = fs::last_write_time(file, ec);
    if (ec) {
        return false;
    }
    char text[64];
    // Size and write time in hex, inside the quotes an ETag needs. "-gz" keeps the packed and
    // plain forms from sharing a tag, since their bytes differ.
    std::snprintf(text, sizeof text, "\"%llx-%llx%s\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(written.time_since_epoch().count()),
                  packed ? "-gz" : "");
    tag = text;
    return true;
}

/// If-None-Match names `tag` (or is "*"); weak tags match too (RFC 9110 §13.1.2).
bool matches(const std::string& ifNoneMatch, const std::string& tag) {
    std::size_t start = 0;
    while (start < ifNoneMatch.size()) {
        // npos is the largest value, so min turns a missing comma into the end of the text. For
        // the list "a", W/"b" the second round strips W/ and compares "b", quotes included.
        const std::size_t end = std::min(ifNoneMatch.find(',', start), ifNoneMatch.size());
        std::string one = ifNoneMatch.substr(start, end - start);
        const auto first = one.find_first_not_of(" \t");
        const auto last = one.find_last_not_of(" \t");
        one = first == std::string::npos ? std::string() : one.substr(first, last - first + 1);
        if (one.rfind("W/", 0) == 0) {
            one.erase(0, 2);
        }
        if (one == "*" || one == tag) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root) {
    if (root.empty()) {
        return;
    }
    std::error_code ec;
    // Resolved here because serve compares canonical file paths with this text. If the folder is
    // missing or is not a directory, root_ stays empty and enabled() is false.
    const fs::path canonical = fs::canonical(root, ec);
    if (!ec && fs::is_directory(canonical, ec)) {
        root_ = canonical.string();
    }
}

void StaticFiles::addIsolationHeaders(WebResponse& response) {
    response.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    response.headers.emplace_back("Cross-Origin-Embedder-Policy", "require-corp");
    response.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

WebResponse StaticFiles::serve(const WebRequest& request) const {
    const std::string path = request.path == "/" ? std::string("/index.html") : request.path;
    if (root_.empty() || !safeName(path)) {
        return notFound();
    }
    std::error_code ec;
    // canonical fails for a missing file and follows links, so the check against the root sees the
    // real target and not the requested name.
    const fs::path file = fs::canonical(fs::path(root_ + path), ec);
    if (ec || !within(file, root_) || !fs::is_regular_file(file, ec)) {
        return notFound();
    }
    WebResponse response;
    // Taken from the requested path, so a packed file keeps the type of its content, with gzip
    // named separately in Content-Encoding.
    response.contentType = contentType(path);
    const bool gzip = request.header("accept-encoding").find("gzip") != std::string::npos;
    // Looked for beside the resolved file. When there is none, `ec` is set and the plain branch
    // below is taken.
    const fs::path packed = fs::canonical(fs::path(file.string() + ".gz"), ec);
    std::string tag;
    // If describe refuses the packed file, for instance for its size, the next branch calls it
    // again for the plain one and overwrites both size and tag.
    if (gzip && !ec && within(packed, root_) && fs::is_regular_file(packed, ec) &&
        describe(packed, true, response.fileBytes, tag)) {
        response.file = packed.string();
        response.headers.emplace_back("Content-Encoding", "gzip");
    } else if (describe(file, false, response.fileBytes, tag)) {
        response.file = file.string();
    } else {
        return notFound();
    }
    // Sent with either form, so a cache does not hand gzip bytes to a client that did not ask for
    // them.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    // no-cache permits storing but demands a check before reuse, which the ETag makes cheap.
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("ETag", tag);
    // Runs after the form is chosen, so the tag compared belongs to the bytes this client would
    // get. The file name and size are cleared because a 304 has no body.
    if (matches(request.header("if-none-match"), tag)) {
        response.status = 304;
        response.file.clear();
        response.fileBytes = 0;
    }
    addIsolationHeaders(response);
    return response;
}

}  // namespace mivo::server
