// The game in a browser page. The page address's query plays the part of
// the desktop's command line (PageArguments.h); the settings file lives in
// the page's local storage (SettingsStorage.h); the built-in player's lines
// go to the browser console as the desktop's go to standard output. The
// game server is the page's own origin: mivo-server serves the page and
// takes the game's connection as a WebSocket on the same port.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/GameOptions.h"
#include "app/session/GameSession.h"
#include "app/web/PageArguments.h"
#include "app/web/SettingsStorage.h"
#include "data/GameSettings.h"
#include "engine/backend/web/WebApplication.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/Config.h"
#include "engine/store/KeyValueStore.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "services/QYGameHelpUtilForAndroid.h"
#include "shell/GameApp.h"
#include "shell/StartGameScene.h"

// clang-format off
EM_JS(char*, mivo_page_text, (int which), {
    var text = which === 0 ? window.location.search
             : which === 1 ? window.location.hostname
             : (window.location.port || (window.location.protocol === "https:" ? "443" : "80"));
    var size = lengthBytesUTF8(text) + 1;
    var out = _malloc(size);
    if (out) stringToUTF8(text, out, size);
    return out;
});

EM_JS(double, mivo_page_age_ms, (), { return performance.now(); });

EM_JS(void, mivo_page_ended, (int status), {
    if (Module.onGameEnd) Module.onGameEnd(status);
});
// clang-format on

namespace {

constexpr const char* kSettingsPath = "/settings/mivogame.settings";

std::string pageText(int which) {
    char* text = mivo_page_text(which);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

// Everything the page's program keeps between frames; it lives as long as
// the page.
struct Program {
    std::unique_ptr<engine::Config> config;
    std::unique_ptr<GameSession> session;
    std::unique_ptr<GameApp> app;
    std::unique_ptr<SettingsStorage> storage;
    int framesSinceSave = 0;
    bool lobbyShown = false;
};

void afterFrame(Program& program) {
    if (!program.lobbyShown &&
        dynamic_cast<StartGameScene*>(engine::Director::getInstance().getRunningScene())) {
        program.lobbyShown = true;
        std::printf("web: first lobby frame %.0f ms after the page opened\n", mivo_page_age_ms());
        std::fflush(stdout);
    }
    if (++program.framesSinceSave >= 60) {
        program.framesSinceSave = 0;
        program.storage->saveIfChanged();
    }
}

int fail(const std::string& error) {
    std::fprintf(stderr, "mivogame: %s\n", error.c_str());
    mivo_page_ended(2);
    return 2;
}

}  // namespace

int main() {
    static Program program;
    std::vector<std::string> args;
    std::string error;
    if (!pageArguments(pageText(0), args, error)) {
        return fail(error);
    }
    // The page's origin is the game server unless the address says otherwise;
    // later arguments win, so these go first.
    args.insert(args.begin(), {"--server-host=" + pageText(1), "--server-port=" + pageText(2),
                               "--settings-file=" + std::string(kSettingsPath)});
    // The desktop allows a time scale only headless (a window shows real
    // time); a page runs the built-in player at any scale, so the page
    // reads it itself.
    double timeScale = 1.0;
    for (auto it = args.begin(); it != args.end();) {
        static constexpr std::string_view kTimeScale = "--time-scale=";
        if (it->rfind(kTimeScale, 0) != 0) {
            ++it;
            continue;
        }
        const std::string text = it->substr(kTimeScale.size());
        char* end = nullptr;
        timeScale = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(timeScale > 0.0 && timeScale <= 100.0)) {
            return fail("time-scale takes a number above 0 and at most 100, not '" + text + "'");
        }
        it = args.erase(it);
    }
    GameOptions options;
    if (!parseGameOptions(args, options, error)) {
        return fail(error);
    }

    program.storage = std::make_unique<SettingsStorage>(kSettingsPath);
    program.storage->restore();
    const engine::Config::EnvLookup noEnvironment = [](const std::string&) {
        return std::optional<std::string>();
    };
    program.config =
        std::make_unique<engine::Config>(gamesettings::gameSettingSpecs(noEnvironment));
    std::vector<std::string> rest;
    auto store =
        gamesettings::loadGameConfig(*program.config, noEnvironment, options.settingArgs, rest);
    if (!rest.empty()) {
        return fail("unknown argument " + rest.front());
    }
    engine::KeyValueStore::setInstance(std::move(store));
    engine::FileUtils::getInstance().setResourceRoot(
        program.config->getString(engine::settings::kResourceRoot, "resources"));
    ServerSettings::setup(*program.config);
    // The page address's uid stands in for the platform login.
    QYGameHelpUtilForAndroid::setLoginUidOfGame(
        static_cast<int>(program.config->getInt(gamesettings::kUid, 1)));
    engine::Director::getInstance().setTimeScale(timeScale);

    GameSession::Settings settings;
    settings.autoplayMatches = options.autoplay ? options.matches : -1;
    settings.fight.rematch = options.rematch;
    settings.fight.quitAfter = options.quitAfter;
    settings.fight.stallAfter = options.stallAfter;
    settings.fight.backgroundAt = options.backgroundAt;
    settings.fight.backgroundFor = options.backgroundFor;
    settings.friendPlan.inviteUid = options.inviteUid;
    settings.friendPlan.refuseFirst = options.refuseInvitations;
    settings.autoplayPace = static_cast<float>(options.pace);
    settings.autoplayExplore = options.explore;
    settings.visitCards = options.visitCards;
    settings.stats = options.stats;
    settings.startedAt = std::chrono::steady_clock::now();
    program.session = std::make_unique<GameSession>(settings);
    program.session->install();
    program.app = std::make_unique<GameApp>();

    engine::web::RunOptions run;
    run.afterFrame = [] { afterFrame(program); };
    run.onEnd = [] {
        program.storage->saveIfChanged();
        QYNetControl::closeConnect();
        engine::log("mivogame: ended with status %d", program.session->exitStatus());
        mivo_page_ended(program.session->exitStatus());
    };
    if (!engine::web::runApplication(*program.app, run)) {
        mivo_page_ended(1);
        return 1;
    }
    return 0;
}
