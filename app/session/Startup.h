#pragma once
// Startup: the start-up and the end that the desktop program and the page
// share, so that their `main`s differ only in the backend they run:
//
//   1. the options (GameOptions) from the command line or the page's address;
//   2. the settings: the game's, plus the backend's own, from default,
//      settings file, environment (the backend's lookup) and options; the
//      key-value store becomes the settings file's;
//   3. the resource folder (the backend says where), the server settings,
//      the uid that stands in for the platform login, the time scale;
//   4. the session (GameSession), once the backend has said how it captures
//      a frame and whether it takes keys; it is installed as a frame stage;
//   5. after the run: the connection is closed (ending its threads), the
//      --stats figures printed, the session dropped, and the exit status is
//      the session's when it has one.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session/GameOptions.h"
#include "app/session/GameSession.h"
#include "engine/store/Config.h"

class Startup {
  public:
    /// What the program's backend brings to the start-up.
    struct Backend {
        OptionsHost host = OptionsHost::Desktop;
        engine::Config::EnvLookup environment;
        /// The backend's own settings (the window's), after the game's.
        std::vector<engine::SettingSpec> settings;
        /// The resource folder, once the settings are read; false with
        /// `error` saying why.
        std::function<bool(const engine::Config& config, std::string& folder, std::string& error)>
            resources;
    };
    enum class Outcome {
        Ready,       ///< set up: open the session and run
        Help,        ///< --help: print help() and end with 0
        BadOptions,  ///< error() says why; end with kExitBadOptions
    };
    static constexpr int kExitBadOptions = 2;

    Startup() = default;
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    /// Steps 1–3; `args` without the program name.
    Outcome start(const std::vector<std::string>& args, Backend backend);
    const std::string& error() const { return error_; }
    /// The options' usage and the settings' (file key, environment, option).
    std::string help() const;

    const GameOptions& options() const { return options_; }
    const engine::Config& config() const { return *config_; }

    /// Step 4, after a Ready start.
    GameSession& openSession(GameSession::Backend backend);
    GameSession* session() const { return session_.get(); }

    /// Step 5: the program's exit status from the backend's (`runStatus`)
    /// and the session's.
    int finish(int runStatus);

  private:
    GameOptions options_;
    std::unique_ptr<engine::Config> config_;
    std::unique_ptr<GameSession> session_;
    std::string error_;
};
