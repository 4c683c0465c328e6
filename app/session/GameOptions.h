#pragma once
// GameOptions: the command line of `mivogame`.
//
// The program's own switches (--headless, --time-scale, --screenshot-dir,
// --autoplay with --matches, --pace and --explore, the fight player's
// --rematch, --quit-after, --stall-after, --background-at and
// --background-for, the friend roles --invite, --accept and --refuse,
// --stats, --help) are read here. Two short forms stand for settings of
// Classes/data/GameSettings.h and are rewritten into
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

struct GameOptions {
    bool headless = false;
    double timeScale = 1.0;
    std::string screenshotDir;
    bool autoplay = false;
    int matches = 0;       ///< 0: no limit
    double pace = 0;       ///< autoplay's mean seconds between pairs; 0: its own
    bool explore = false;  ///< autoplay also opens the exit alert and shares once
    /// With --autoplay, in friend fights: rematches to ask for or accept,
    /// own clears before quitting or before standing still (0: never), and
    /// when (game seconds after the board shows; < 0 never) and for how long
    /// (real seconds) to go to the background.
    int rematch = 0;
    int quitAfter = 0;
    int stallAfter = 0;
    double backgroundAt = -1.0;
    double backgroundFor = 0.0;
    bool autoplayFight = false;  ///< one of the fight player's options was given
    /// --invite UID: invite that friend from the lobby; 0 none.
    int inviteUid = 0;
    /// --accept (0) or --refuse N: answer invitations, refusing the first N;
    /// -1 leaves invitations alone.
    int refuseInvitations = -1;
    bool visitCards = false;
    bool stats = false;
    bool help = false;
    /// The arguments for the settings, short forms already rewritten.
    std::vector<std::string> settingArgs;
};

/// Fills `options` from `args` (without the program name). On a bad option
/// returns false with `error` saying which and why.
bool parseGameOptions(const std::vector<std::string>& args, GameOptions& options,
                      std::string& error);

/// The program's own options, for --help (the settings add theirs).
std::string gameOptionsUsage();

/// "HOST:PORT" split; the port must be 1–65535 and the host non-empty.
bool splitHostPort(const std::string& text, std::string& host, int& port);
