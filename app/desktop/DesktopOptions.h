#pragma once
// DesktopOptions: the command line of `mivogame`.
//
// The program's own switches (--headless, --time-scale, --screenshot-dir,
// --autoplay, --matches, --stats, --help) are read here. Two short forms
// stand for settings of Classes/data/GameSettings.h and are rewritten into
// their setting options so that the usual order of sources holds (default,
// settings file, environment, command line): --server HOST:PORT becomes
// --server-host/--server-port and --resources DIR becomes --resource-root.
// Everything else is handed on to the settings (docs/settings.md); what
// they do not know is an error.
//
// Main thread (start-up).

#include <optional>
#include <string>
#include <vector>

struct DesktopOptions {
    bool headless = false;
    double timeScale = 1.0;
    std::string screenshotDir;
    bool autoplay = false;
    int matches = 0;  ///< 0: no limit
    bool visitCards = false;
    bool stats = false;
    bool help = false;
    /// The arguments for the settings, short forms already rewritten.
    std::vector<std::string> settingArgs;
};

/// Fills `options` from `args` (without the program name). On a bad option
/// returns false with `error` saying which and why.
bool parseDesktopOptions(const std::vector<std::string>& args, DesktopOptions& options,
                         std::string& error);

/// The program's own options, for --help (the settings add theirs).
std::string desktopOptionsUsage();

/// "HOST:PORT" split; the port must be 1–65535 and the host non-empty.
bool splitHostPort(const std::string& text, std::string& host, int& port);
