#pragma once
// GameOptions: the command line of `mivogame`, also the page's (its address
// becomes one, app/web/PageArguments.h). What the built-in player is asked to
// do is its AutoplayPlan, read by the player as it is.
//
// The program's own switches (--headless, --time-scale, --screenshot-dir,
// --autoplay with --matches, --pace and --explore, the fight player's
// --rematch, --quit-after, --stall-after, --background-at and
// --background-for, the friend roles --invite, --accept and --refuse,
// --stats, --help) and the account's (--use-link, --link-code,
// --print-account, --sign-out-others; --profile picks a settings file of its
// own) are read here. Two short forms stand for settings of
// Classes/data/GameSettings.h and are rewritten into
// their setting options so that the usual order of sources holds (default,
// settings file, environment, command line): --server HOST:PORT becomes
// --server-host/--server-port and --resources DIR becomes --resource-root.
// Everything else is handed on to the settings (docs/settings.md); what
// they do not know is an error.
//
// Main thread (start-up).

#include <string>
#include <vector>

#include "app/session/AutoplayPlan.h"

/// Where the options come from. The desktop takes a time scale only
/// headless (a window shows real time); a page takes it always (its
/// built-in player runs sped up in a browser tab too).
enum class OptionsHost { Desktop, Page };

struct GameOptions {
    bool headless = false;
    double timeScale = 1.0;
    std::string screenshotDir;
    AutoplayPlan autoplay;
    AccountPlan account;
    bool stats = false;
    bool help = false;
    /// The arguments for the settings, short forms already rewritten.
    std::vector<std::string> settingArgs;
};

/// Fills `options` from `args` (without the program name). On a bad option
/// returns false with `error` saying which and why.
bool parseGameOptions(const std::vector<std::string>& args, GameOptions& options,
                      std::string& error, OptionsHost host = OptionsHost::Desktop);

/// The program's own options, for --help (the settings add theirs).
std::string gameOptionsUsage();

/// A profile's name: 1 to 32 letters, digits, '-' or '_'.
bool profileName(const std::string& name);

/// "HOST:PORT" split; the port must be 1–65535 and the host non-empty.
bool splitHostPort(const std::string& text, std::string& host, int& port);
