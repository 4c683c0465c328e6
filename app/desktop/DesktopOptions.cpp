/*
 * Turns the argument list into a DesktopOptions in one pass from left to right. Each argument is
 * split into a name and an optional inline value; switches set a field, options with a value go
 * through a range-checking parser, and names not known here pass on unchanged in settingArgs.
 * Rules that tie two options together wait until the loop is over, so the order on the command
 * line does not matter. The first bad option ends the pass with its reason in the error text, and
 * the fields filled before it stay filled.
 */
#include "app/desktop/DesktopOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Accepts text only when the number uses it up to its end: for "12x" the end pointer stops at 'x',
// and text without digits leaves it at the start, so both fail. Leading spaces and a sign pass, as
// strtoll takes them. Both limits are inclusive, and `out` is written only on success.
bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno and never clears it, so a value left by an earlier
    // call would make a good number fail.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Needs no errno check: an overflowing number becomes infinite and isfinite refuses it. The same
// test stops "nan", which would slip through both range comparisons because they are false for it.
bool parseScale(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Above a few hundred a frame would skip whole animations.
    if (*end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 100.0) {
        return false;
    }
    out = value;
    return true;
}

// Both limits are allowed, so "0.3" and "30" pass. The caller hands in the option field itself,
// which keeps its former value on failure.
bool parsePace(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Two touches a pair need at least a few frames; past half a minute a
    // pair the match would only time out.
    if (*end != '\0' || !std::isfinite(value) || value < 0.3 || value > 30.0) {
        return false;
    }
    out = value;
    return true;
}

// Splits "--name=value"; a bare "--name" takes the next argument when it
// needs a value.
struct Argument {
    std::string name;
    // Empty optional for "--name", an empty string for "--name=". The second form has a value and
    // so does not take the next argument.
    std::optional<std::string> inlineValue;
};

// Cuts at the first '=', so "--resources=/a=b" yields the value "/a=b". Text that does not start
// with "--" stays whole in the name, even with an '=' in it.
Argument splitArgument(const std::string& arg) {
    Argument a;
    std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        a.name = arg.substr(0, eq);
        a.inlineValue = arg.substr(eq + 1);
    } else {
        a.name = arg;
    }
    return a;
}

}  // namespace

// Splits at the last colon, so "::1:7000" gives host "::1" and port 7000. "host:" fails on its
// empty port and ":7000" on its empty host. Neither output is touched unless both parts are good.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    long long value = 0;
    if (!parseInteger(text.substr(colon + 1), 1, 65535, value)) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<int>(value);
    return true;
}

bool parseDesktopOptions(const std::vector<std::string>& args, DesktopOptions& options,
                         std::string& error) {
    // Kept apart from the options until the loop ends: --headless may come after --time-scale, and
    // an explicit scale of 1 must still be told from the default.
    std::optional<double> timeScale;
    for (std::size_t i = 0; i < args.size(); ++i) {
        Argument a = splitArgument(args[i]);
        // Moves the loop's own index when it takes the next argument, so call it at most once per
        // argument. The next argument is taken whatever it looks like: "--screenshot-dir --stats"
        // names a folder "--stats".
        auto value = [&](std::string& out) {
            if (a.inlineValue) {
                out = *a.inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = a.name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Without this refusal "--headless=0" would turn the switch on.
        auto noValue = [&]() {
            if (a.inlineValue) {
                error = a.name + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        if (a.name == "--help" || a.name == "-h") {
            // Parsing goes on, so a bad option after --help still makes the call fail.
            options.help = true;
        } else if (a.name == "--headless") {
            if (!noValue()) {
                return false;
            }
            options.headless = true;
        } else if (a.name == "--autoplay") {
            if (!noValue()) {
                return false;
            }
            options.autoplay = true;
        } else if (a.name == "--explore") {
            if (!noValue()) {
                return false;
            }
            options.explore = true;
        } else if (a.name == "--stats") {
            if (!noValue()) {
                return false;
            }
            options.stats = true;
        } else if (a.name == "--time-scale") {
            double scale = 0.0;
            if (!value(v)) {
                return false;
            }
            if (!parseScale(v, scale)) {
                error = "--time-scale wants a number above 0 and at most 100, not '" + v + "'";
                return false;
            }
            timeScale = scale;
        } else if (a.name == "--screenshot-dir") {
            if (!value(v)) {
                return false;
            }
            // Reached by "--screenshot-dir=". An empty folder means no screenshots to the session,
            // so the request would be dropped silently.
            if (v.empty()) {
                error = "--screenshot-dir needs a folder";
                return false;
            }
            options.screenshotDir = v;
        } else if (a.name == "--matches") {
            long long n = 0;
            if (!value(v)) {
                return false;
            }
            // 0 is refused because the field uses it for "no limit"; the upper limit keeps the
            // cast to int lossless.
            if (!parseInteger(v, 1, 1000000, n)) {
                error = "--matches wants a whole number of 1 or more, not '" + v + "'";
                return false;
            }
            options.matches = static_cast<int>(n);
        } else if (a.name == "--pace") {
            if (!value(v)) {
                return false;
            }
            if (!parsePace(v, options.pace)) {
                error = "--pace wants seconds from 0.3 to 30, not '" + v + "'";
                return false;
            }
        } else if (a.name == "--server") {
            std::string host;
            int port = 0;
            if (!value(v)) {
                return false;
            }
            if (!splitHostPort(v, host, port)) {
                error = "--server wants HOST:PORT with a port from 1 to 65535, not '" + v + "'";
                return false;
            }
            // Each setting becomes a single "--name=value" argument, added at the place where
            // --server stood, so its order among the other setting arguments is kept.
            options.settingArgs.push_back("--server-host=" + host);
            options.settingArgs.push_back("--server-port=" + std::to_string(port));
        } else if (a.name == "--resources") {
            if (!value(v)) {
                return false;
            }
            if (v.empty()) {
                error = "--resources needs a folder";
                return false;
            }
            options.settingArgs.push_back("--resource-root=" + v);
        } else if (a.name == "--uid") {
            // Checked here too: a bad uid is a bad option, not a value the
            // settings quietly skip.
            long long uid = 0;
            if (!value(v)) {
                return false;
            }
            // The upper limit is the largest signed 32-bit number. The parsed value serves only
            // this check; the settings get the text.
            if (!parseInteger(v, 1, 2147483647LL, uid)) {
                error = "--uid wants a whole number of 1 or more, not '" + v + "'";
                return false;
            }
            options.settingArgs.push_back("--uid=" + v);
        } else {
            // The raw argument goes on, not the split name, so an inline value is kept. For
            // "--window-x 5" the "5" comes round in the next pass and lands here too, right behind
            // its option.
            options.settingArgs.push_back(args[i]);
        }
    }
    if (timeScale) {
        if (!options.headless) {
            error = "--time-scale works only with --headless";
            return false;
        }
        options.timeScale = *timeScale;
    }
    // Above 0 means the option was given, since its parser refuses 0.
    if (options.matches > 0 && !options.autoplay) {
        error = "--matches works only with --autoplay";
        return false;
    }
    if ((options.pace > 0 || options.explore) && !options.autoplay) {
        // When both options lack --autoplay, the message names --pace.
        error = options.pace > 0 ? "--pace works only with --autoplay"
                                 : "--explore works only with --autoplay";
        return false;
    }
    return true;
}

// Names and limits are repeated here by hand, so a change in the parser needs the same change in
// this text.
std::string desktopOptionsUsage() {
    return "usage: mivogame [options]\n"
           "  --server HOST:PORT     game server (settings server.host, server.port)\n"
           "  --uid N                uid to log in with (setting uid)\n"
           "  --resources DIR        resource folder (setting resources.root)\n"
           "  --headless             no window: offscreen rendering when screenshots are\n"
           "                         asked for, else none\n"
           "  --time-scale X         headless only: the game's clock runs X times faster\n"
           "  --screenshot-dir DIR   a PNG each time a scene or an overlay appears\n"
           "  --autoplay             a built-in player plays through touches and prints\n"
           "                         one line per event on standard output\n"
           "  --matches N            with --autoplay: play N matches, then leave\n"
           "  --pace SECONDS         with --autoplay: mean time between two cleared pairs\n"
           "                         (each pair 75 to 125 % of it; default about 1 s)\n"
           "  --explore              with --autoplay: also open the match's exit alert (and\n"
           "                         cancel it) and share the first drawn card, once each\n"
           "  --stats                print start-up time, CPU per frame and peak memory\n"
           "  --help                 this text\n"
           "Exit status: 0 normal end, 1 server unreachable after the retry, 2 bad options.\n";
}
