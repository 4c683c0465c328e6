// mivogame: the desktop game: the shared start-up (app/session/Startup.h)
// on a window or headless. Options: app/session/GameOptions.h and
// docs/game.md; settings: docs/settings.md.
//
// Exit status: 0 after a normal end, 1 when the game server cannot be
// reached after the disconnect alert's retry (or launching fails), 2 on bad
// options.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/HeadlessRunner.h"
#include "app/desktop/ResourceLocator.h"
#include "app/session/Startup.h"
#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/EngineSettings.h"
#include "engine/store/KeyValueStore.h"
#include "services/QYGameHelpUtilForDesktop.h"
#include "shell/GameApp.h"
#ifdef MIVO_DESKTOP_HAVE_SDL
#include "app/desktop/WindowSettings.h"
#include "engine/backend/curl/CurlHttpClient.h"
#include "engine/backend/sdl/SdlApplication.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/net/HttpClient.h"
#endif

namespace {

void onStopSignal(int) {
    GameSession::requestStop();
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
    std::fprintf(stderr, "mivogame: %s\n%s", error.c_str(), gameOptionsUsage().c_str());
    return Startup::kExitBadOptions;
}

Startup::Backend desktopBackend() {
    Startup::Backend backend;
    backend.environment = engine::Config::processEnvironment();
#ifdef MIVO_DESKTOP_HAVE_SDL
    backend.settings = windowsettings::windowSettingSpecs();
#endif
    backend.resources = findResources;
    return backend;
}

}  // namespace

int main(int argc, char** argv) {
    const auto startedAt = std::chrono::steady_clock::now();
    Startup startup;
    switch (startup.start(std::vector<std::string>(argv + 1, argv + argc), desktopBackend())) {
        case Startup::Outcome::Ready:
            break;
        case Startup::Outcome::Help:
            std::printf("%s", startup.help().c_str());
            return 0;
        case Startup::Outcome::BadOptions:
            return badOptions(startup.error());
    }
    const GameOptions& options = startup.options();
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    GameSession::Backend session;
    session.keyboard = !options.headless;
    session.startedAt = startedAt;
    bool useWindowBackend = !options.headless || !options.screenshotDir.empty();
#ifdef MIVO_DESKTOP_HAVE_SDL
    if (useWindowBackend) {
        session.capture = [](const std::string& path) {
            return engine::sdl::requestScreenshot(path);
        };
        if (!options.headless) {
            session.setTitle = [](const std::string& title) {
                if (engine::sdl::SdlWindow* window = engine::sdl::currentWindow()) {
                    window->setTitle(title);
                }
            };
        }
        // The collection's share stands in for the phone's share sheet with
        // a picture of the page on screen.
        if (QYGameHelpUtilForDesktop* desktop = QYGameHelpUtilForDesktop::getInstance()) {
            desktop->setupScreenCapture(session.capture);
        }
    }
#else
    if (!options.headless) {
        engine::log("mivogame: built without the SDL backend; running headless");
    }
    useWindowBackend = false;
#endif
    startup.openSession(std::move(session));

    int status = 0;
#ifdef MIVO_DESKTOP_HAVE_SDL
    DesktopApp app(startup.config());
    if (useWindowBackend) {
        engine::sdl::RunOptions run;
        run.window.hidden = options.headless;
        run.window.vsync = !options.headless;
        run.installAudio = !options.headless;
        // One context for the whole run: the pictures need no CPU copy once
        // the GPU has them.
        run.window.releasePixelsAfterUpload = true;
        if (!options.headless) {
            // Where the player left the window, on a display there is now.
            windowsettings::applyWindowSettings(startup.config(), run.window);
            run.windowClosing = [](const engine::sdl::WindowPlacement& placement) {
                windowsettings::rememberWindow(engine::KeyValueStore::getInstance(), placement);
            };
        }
        status = engine::sdl::runApplication(app, run);
    } else {
        status = runHeadless(app, startup.config());
    }
#else
    GameApp app;
    status = runHeadless(app, startup.config());
#endif
    return startup.finish(status);
}
