// mivogame: the desktop game. Options: DesktopOptions.h and docs/game.md;
// settings: docs/settings.md.
//
// Exit status: 0 after a normal end, 1 when the game server cannot be
// reached after the disconnect alert's retry (or launching fails), 2 on bad
// options.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/DesktopOptions.h"
#include "app/desktop/DesktopSession.h"
#include "app/desktop/HeadlessRunner.h"
#include "app/desktop/ResourceLocator.h"
#include "data/GameSettings.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/Config.h"
#include "engine/store/KeyValueStore.h"
#include "match/GameScene.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "services/LoginSetup.h"
#include "services/QYGameHelpUtilForAndroid.h"
#include "services/QYGameHelpUtilForDesktop.h"
#include "shell/GameApp.h"
#ifdef MIVO_DESKTOP_HAVE_SDL
#include "app/desktop/WindowSettings.h"
#include "engine/backend/curl/CurlHttpClient.h"
#include "engine/backend/sdl/SdlApplication.h"
#include "engine/net/HttpClient.h"
#endif

namespace {

constexpr int kExitBadOptions = 2;

void onStopSignal(int) {
    DesktopSession::requestStop();
}

#ifdef MIVO_DESKTOP_HAVE_SDL
// The window backend installs its HTTP client just before launching; the
// CA file, size limit and time-out settings go onto it there.
class DesktopApp final : public GameApp {
  public:
    explicit DesktopApp(const engine::Config& config) : config_(config) {}
    bool applicationDidFinishLaunching() override {
        engine::curl::applyHttpSettings(engine::HttpClient::getInstance(), config_);
        return GameApp::applicationDidFinishLaunching();
    }

  private:
    const engine::Config& config_;
};
#endif

// A resource folder named by a setting is used as it is; otherwise the game
// looks beside its own program, then in the tree it was built from.
bool findResources(const engine::Config& config, std::string& resources, std::string& error) {
    const engine::SettingSource source = config.sourceOf(engine::settings::kResourceRoot);
    std::vector<std::filesystem::path> candidates;
    if (source != engine::SettingSource::Default && source != engine::SettingSource::None) {
        candidates.emplace_back(config.getString(engine::settings::kResourceRoot));
    } else {
        candidates = resourceCandidates(currentExecutable(), MIVO_BUILD_TREE_RESOURCES);
    }
    if (auto found = firstResourceFolder(candidates)) {
        resources = found->string();
        engine::log("mivogame: resources in %s", resources.c_str());
        return true;
    }
    std::string tried;
    for (const auto& folder : candidates) {
        tried += (tried.empty() ? "'" : ", '") + folder.string() + "'";
    }
    error = "no game resources (no csbFile/ folder) in " + tried + "; give --resources DIR";
    return false;
}

int badOptions(const std::string& error) {
    std::fprintf(stderr, "mivogame: %s\n%s", error.c_str(), desktopOptionsUsage().c_str());
    return kExitBadOptions;
}

}  // namespace

int main(int argc, char** argv) {
    const auto startedAt = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    DesktopOptions options;
    std::string error;
    if (!parseDesktopOptions(args, options, error)) {
        return badOptions(error);
    }

    const engine::Config::EnvLookup env = engine::Config::processEnvironment();
    std::vector<engine::SettingSpec> specs = gamesettings::gameSettingSpecs(env);
#ifdef MIVO_DESKTOP_HAVE_SDL
    for (engine::SettingSpec& spec : windowsettings::windowSettingSpecs()) {
        specs.push_back(std::move(spec));
    }
#endif
    engine::Config config(std::move(specs));
    if (options.help) {
        std::printf("%s\nSettings (file key, environment, option):\n%s",
                    desktopOptionsUsage().c_str(), config.usage().c_str());
        return 0;
    }
    std::vector<std::string> rest;
    auto store = gamesettings::loadGameConfig(config, env, options.settingArgs, rest);
    if (!rest.empty()) {
        return badOptions("unknown option " + rest.front());
    }
    engine::KeyValueStore::setInstance(std::move(store));

    std::string resources;
    if (!findResources(config, resources, error)) {
        return badOptions(error);
    }
    engine::FileUtils::getInstance().setResourceRoot(resources);
    ServerSettings::setup(config);
    // A given uid is the desktop's stand-in for the Android login (the
    // compatibility mode); otherwise the device's own account logs in.
    LoginSetup::fromSettings(config, engine::KeyValueStore::getInstance());

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    if (options.headless) {
        engine::Director::getInstance().setTimeScale(options.timeScale);
    }

    DesktopSession::Settings sessionSettings;
    sessionSettings.autoplayMatches = options.autoplay ? options.matches : -1;
    sessionSettings.fight.rematch = options.rematch;
    sessionSettings.fight.quitAfter = options.quitAfter;
    sessionSettings.fight.stallAfter = options.stallAfter;
    sessionSettings.fight.backgroundAt = options.backgroundAt;
    sessionSettings.fight.backgroundFor = options.backgroundFor;
    sessionSettings.friendPlan.inviteUid = options.inviteUid;
    sessionSettings.friendPlan.refuseFirst = options.refuseInvitations;
    sessionSettings.autoplayPace = static_cast<float>(options.pace);
    sessionSettings.autoplayExplore = options.explore;
    sessionSettings.visitCards = options.visitCards;
    sessionSettings.screenshotDir = options.screenshotDir;
    sessionSettings.stats = options.stats;
    sessionSettings.keyboard = !options.headless;
    sessionSettings.startedAt = startedAt;
    bool useWindowBackend = !options.headless || !options.screenshotDir.empty();
#ifdef MIVO_DESKTOP_HAVE_SDL
    if (useWindowBackend) {
        sessionSettings.capture = [](const std::string& path) {
            return engine::sdl::requestScreenshot(path);
        };
        // The collection's share stands in for the phone's share sheet with
        // a picture of the page on screen.
        if (QYGameHelpUtilForDesktop* desktop = QYGameHelpUtilForDesktop::getInstance()) {
            desktop->setupScreenCapture(sessionSettings.capture);
        }
    }
#else
    if (!options.headless) {
        engine::log("mivogame: built without the SDL backend; running headless");
    }
    useWindowBackend = false;
#endif

    int status = 0;
    {
        DesktopSession session(sessionSettings);
        session.install();
#ifdef MIVO_DESKTOP_HAVE_SDL
        DesktopApp app(config);
        if (useWindowBackend) {
            engine::sdl::RunOptions run;
            run.window.hidden = options.headless;
            run.window.vsync = !options.headless;
            run.installAudio = !options.headless;
            // One context for the whole run: the pictures need no CPU copy
            // once the GPU has them.
            run.window.releasePixelsAfterUpload = true;
            if (!options.headless) {
                // Where the player left the window, on a display there is now.
                windowsettings::applyWindowSettings(config, run.window);
                run.windowClosing = [](const engine::sdl::WindowPlacement& placement) {
                    windowsettings::rememberWindow(engine::KeyValueStore::getInstance(), placement);
                };
            }
            status = engine::sdl::runApplication(app, run);
        } else {
            status = runHeadless(app, config);
        }
#else
        GameApp app;
        status = runHeadless(app, config);
#endif
        // Ended without the lobby's exit button (window closed, a signal,
        // the server unreachable): close the connection, ending its threads.
        QYNetControl::closeConnect();
        if (session.exitStatus() != 0) {
            status = session.exitStatus();
        }
        if (options.stats) {
            session.printStats();
        }
    }
    return status;
}
