/*
 * Turns a page query into command-line arguments. pageArguments() cuts the query at each '&',
 * splits a pair at its first '=', decodes both halves with percentDecode(), then checks the name
 * against the refused list and the switches before it appends an argument. The first bad pair ends
 * the work with a reason in error, and args then still holds the pairs before it.
 */
#include "app/web/PageArguments.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 8> kSwitches = {
    "autoplay", "visit-cards", "stats",         "explore",
    "accept",   "link-code",   "print-account", "sign-out-others"};
constexpr std::array<std::string_view, 3> kRefused = {"headless", "screenshot-dir",
                                                      "follow-signing-prefix"};

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isIn(std::string_view name, const auto& list) {
    for (std::string_view entry : list) {
        if (entry == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41" passes and
            // gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= text.size()) {
                return false;
            }
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

bool pageArguments(const std::string& query, std::vector<std::string>& args, std::string& error) {
    args.clear();
    std::string_view rest(query);
    if (!rest.empty() && rest.front() == '?') {
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text and the loop would not end.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        std::size_t eq = pair.find('=');
        std::string name;
        std::string value;
        // Split first, decode after: an escaped '&' or '=' stays part of the value, so "a=b%26c"
        // becomes "--a=b&c".
        if (!percentDecode(std::string(pair.substr(0, eq)), name) ||
            (eq != std::string_view::npos &&
             !percentDecode(std::string(pair.substr(eq + 1)), value))) {
            error = "broken %-escape in the page address";
            return false;
        }
        // The decoded name is tested here and against both lists, so an escaped spelling is
        // treated like the plain one.
        if (name.empty() || name.front() == '-') {
            error = "bad argument name '" + name + "' in the page address";
            return false;
        }
        if (isIn(name, kRefused)) {
            error = "'" + name + "' cannot be given to the page";
            return false;
        }
        if (isIn(name, kSwitches)) {
            // "stats", "stats=1" and "stats=true" add "--stats"; "stats=0" and "stats=false" add
            // nothing; "stats=" has an empty value and is an error.
            if (eq == std::string_view::npos || value == "1" || value == "true") {
                args.push_back("--" + name);
            } else if (value != "0" && value != "false") {
                error = "'" + name;
                error += "' takes 1 or 0, not '";
                error += value;
                error += "'";
                return false;
            }
            continue;
        }
        if (eq == std::string_view::npos) {
            error = "'" + name;
            error += "' needs a value (";
            error += name;
            error += "=...)";
            return false;
        }
        std::string arg = "--" + name;
        arg += '=';
        arg += value;
        args.push_back(std::move(arg));
    }
    return true;
}
