/*
 * Turns the raw text of a request head into a WebRequest, or into the status to refuse it with.
 * parseRequestHead() first checks the line endings, then lets Beast parse, then applies the
 * server's own rules on version, target, Host, body and method. webSocketHandshake() works on the
 * parsed result and decides whether the request is an upgrade. Header names are stored in lower
 * case, and the lookups rely on that.
 */
#include "server/http/WebRequest.h"

#include <algorithm>
#include <cctype>

#include "server/net/Asio.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace mivo::server {
namespace {

namespace http = boost::beast::http;

std::string lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because tolower() is undefined for negative values,
        // which a plain char above 127 may have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The value of a hex digit, or -1 for another character: 'F' becomes 'f', and 'f' - 'a' + 10 gives
// 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/// A query component with %XX and '+' decoded; a broken escape stays as is.
std::string decodeComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are then skipped and the
            // result is not decoded again, so "%2541" comes out as "%41".
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an encoded "%26" inside a value does not cut it. A
// name without '=' gets an empty value, and empty pairs are skipped.
void parseQuery(const std::string& query, std::map<std::string, std::string>& out) {
    std::size_t start = 0;
    while (start <= query.size()) {
        // find() returns npos after the last '&', and min() turns that into the end of the text.
        // For "a=1&b" the pieces are 0 to 3 and 4 to 5; start then becomes 6, past the size of 5,
        // and the loop ends.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            const std::string name = decodeComponent(pair.substr(0, eq));
            const std::string value =
                eq == std::string::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
            out.emplace(name, value);  // the first of repeated names counts
        }
        start = end + 1;
    }
}

/// Every line ends in CRLF, with no CR or LF anywhere else, and no header
/// line starts with a space or tab (an obs-fold, which RFC 9112 lets a
/// server refuse and which Beast would join into the line before).
bool plainLines(const std::string& head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) {
            return false;
        }
        if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') {
                return false;
            }
            if (i + 1 < head.size() && (head[i + 1] == ' ' || head[i + 1] == '\t')) {
                return false;
            }
        }
    }
    return true;
}

/// The request line ends in "HTTP/d.d" of a version other than 1.x, which
/// Beast refuses like any broken line.
bool otherHttpVersion(const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    // A shorter line would make size() - 9 wrap around, as the size is unsigned.
    if (line.size() < 9) {
        return false;
    }
    const std::string version = line.substr(line.size() - 9);
    // The nine characters are " HTTP/2.0": the major digit is at index 6, the dot at 7 and the
    // minor digit at 8.
    return version.rfind(" HTTP/", 0) == 0 &&
           std::isdigit(static_cast<unsigned char>(version[6])) && version[7] == '.' &&
           std::isdigit(static_cast<unsigned char>(version[8])) && version[6] != '1';
}

// Sixteen bytes are 128 bits, which take 22 base64 characters of 6 bits, padded with "==" to 24.
bool isBase64Of16Bytes(const std::string& key) {
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) {
        return false;
    }
    for (std::size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string WebRequest::parameter(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

// The map is searched by exact match, so the name must be given in lower case. An absent header
// and an empty one both give an empty string.
std::string WebRequest::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

// Lowers just the list's items, so the token itself must be passed in lower case. "keep-alive,
// Upgrade" holds "upgrade"; "upgraded" does not, since whole items are compared.
bool headerListHas(const std::string& list, const std::string& token) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (lower(trim(list.substr(start, end - start))) == token) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool parseRequestHead(const std::string& head, WebRequest& request, bool& keepAlive, int& status) {
    // The outputs start as a refusal, so the early returns below need to set a status only when it
    // is not 400.
    status = 400;
    keepAlive = false;
    request = WebRequest{};
    if (!plainLines(head)) {
        return false;
    }
    http::request_parser<http::empty_body> parser;
    // The limit is set to this head's own size, so that Beast's default limit does not refuse a
    // head the caller has accepted. It takes 32 bits, hence the clamp.
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(head.size(), UINT32_MAX)));
    parser.eager(false);
    boost::system::error_code ec;
    parser.put(asio::buffer(head.data(), head.size()), ec);
    if (ec || !parser.is_header_done()) {
        status = otherHttpVersion(head) ? 505 : 400;
        return false;
    }
    const auto& message = parser.get();
    const unsigned version = message.version();
    if (version != 10 && version != 11) {
        status = 505;
        return false;
    }
    const std::string target(message.target());
    if (target.empty() || target[0] != '/') {
        return false;
    }
    request.method = std::string(message.method_string());
    request.version = static_cast<int>(version);
    const std::size_t question = target.find('?');
    // Without a '?' the position is npos and substr() takes the whole target. "/a?x=1" gives the
    // path "/a" and the query "x=1".
    request.path = target.substr(0, question);
    if (question != std::string::npos) {
        parseQuery(target.substr(question + 1), request.query);
    }
    int hosts = 0;
    for (const auto& field : message) {
        const std::string name = lower(std::string(field.name_string()));
        // Counted here because emplace() keeps just the first of repeated headers, so the map
        // could not show a second Host.
        hosts += name == "host" ? 1 : 0;
        request.headers.emplace(name, trim(std::string(field.value())));
    }
    // HTTP/1.1 needs exactly one Host; HTTP/1.0 may leave it out but not repeat it.
    if (version == 11 ? hosts != 1 : hosts > 1) {
        return false;
    }
    keepAlive = message.keep_alive();
    const auto length = parser.content_length();
    if ((length && *length != 0) || request.headers.count("transfer-encoding") != 0) {
        // Only bodiless GETs are served; a body would be read as the next
        // request.
        status = 413;
        keepAlive = false;
        return false;
    }
    // Comes after the body check, so a POST with a body gets 413 and one without gets 405.
    if (request.method != "GET") {
        status = 405;
        return false;
    }
    status = 200;
    return true;
}

int webSocketHandshake(const WebRequest& request) {
    if (!headerListHas(request.header("upgrade"), "websocket")) {
        return 0;
    }
    // The protocol version is checked last, so 426 goes to a request whose only fault is that
    // version.
    if (request.version != 11 || !headerListHas(request.header("connection"), "upgrade") ||
        !isBase64Of16Bytes(request.header("sec-websocket-key"))) {
        return 400;
    }
    if (request.header("sec-websocket-version") != "13") {
        return 426;
    }
    return 101;
}

// Returns string literals, so the pointer stays valid and the caller frees nothing.
const char* reasonPhrase(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

}  // namespace mivo::server
