// The game in a browser page: the desktop's start-up (app/session/Startup.h)
// on the web backend. The page address's query plays the part of the
// desktop's command line (PageArguments.h); the settings file lives in
// the page's local storage (SettingsStorage.h), a running friend fight in
// its session storage (FightStorage.h); the built-in player's lines
// go to the browser console as the desktop's go to standard output. The
// game server is the page's own origin: mivo-server serves the page and
// takes the game's connection as a WebSocket on the same port.

#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/session/Startup.h"
#include "app/web/FightStorage.h"
#include "app/web/PageArguments.h"
#include "app/web/PageLog.h"
#include "app/web/SettingsStorage.h"
#include "data/GameText.h"
#include "data/QYUserData.h"
#include "engine/backend/web/WebApplication.h"
#include "engine/backend/web/WebWindow.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/EngineSettings.h"
#include "engine/store/KeyValueStore.h"
#include "net/AccountLogin.h"
#include "services/QYGameHelpUtilForDesktop.h"
#include "shell/GameApp.h"
#include "shell/StartGameScene.h"

// clang-format off
EM_JS(char*, mivo_page_text, (int which), {
    var text = which === 0 ? window.location.search
             : which === 1 ? window.location.hostname
             : which === 2 ? (window.location.port || (window.location.protocol === "https:" ? "443" : "80"))
             : which === 3 ? (navigator.language || "")
             : window.location.host;
    var size = lengthBytesUTF8(text) + 1;
    var out = _malloc(size);
    if (out) stringToUTF8(text, out, size);
    return out;
});

EM_JS(double, mivo_page_age_ms, (), { return performance.now(); });

// The address without `name`, in place: a reload does not repeat what it
// asked for.
EM_JS(void, mivo_page_drop_argument, (const char* name), {
    var url = new URL(window.location.href);
    url.searchParams.delete(UTF8ToString(name));
    window.history.replaceState(window.history.state, "", url.toString());
});

// The lobby's pictures of the page's language, before the lobby;
// mivo_launch goes on.
EM_JS(void, mivo_page_fetch_lobby_language, (const char* language), {
    if (Module.mivoFetchLobbyLanguage) {
        Module.mivoFetchLobbyLanguage(UTF8ToString(language),
                                      function() { Module._mivo_launch(); });
    } else {
        Module._mivo_launch();
    }
});

// The rest of the pictures before a launch into a rejoined fight.
EM_JS(void, mivo_page_fetch_rest_then_rejoin, (), {
    if (Module.mivoFetchRest) {
        Module.mivoFetchRest(function() { Module._mivo_launch_rejoin(); });
    } else {
        Module._mivo_launch_rejoin();
    }
});

EM_JS(void, mivo_page_started, (), {
    if (Module.mivoStarted) Module.mivoStarted();
});

// The rest of the pictures (the page's second package): fetched once the
// lobby shows, with the game held meanwhile (index.html's mivoFetchRest);
// mivo_rest_ready lets it go on.
EM_JS(void, mivo_page_fetch_rest, (), {
    if (Module.mivoFetchRest) {
        Module.mivoFetchRest(function() { Module._mivo_rest_ready(); });
    } else {
        Module._mivo_rest_ready();
    }
});

// A picture of the page's own files handed to the browser as a download
// (the page's files live in its memory, where nobody finds them).
EM_JS(int, mivo_page_download, (const char* path, const char* name), {
    try {
        var data = FS.readFile(UTF8ToString(path));
        var url = URL.createObjectURL(new Blob([data], {type: "image/png"}));
        var link = document.createElement("a");
        link.href = url;
        link.download = UTF8ToString(name);
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(function() { URL.revokeObjectURL(url); }, 60000);
        (Module.mivoDownloads = Module.mivoDownloads || []).push(link.download);
        return 1;
    } catch (e) {
        console.warn("web: download failed: " + e);
        return 0;
    }
});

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

PageLog& pageLog() {
    static PageLog log([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    return log;
}

}  // namespace

/// From the page's script (`Module._mivo_print_log()`): the kept log lines to
/// the console, and every later one.
// A screen opens its pictures when it is built, so nothing may build one
// before the rest of the pictures is there: the frames (the scheduler, the
// built-in player, the queued functions) stop after the lobby's first one,
// and the page holds the player's touches, until then.
extern "C" EMSCRIPTEN_KEEPALIVE void mivo_rest_ready() {
    std::printf("web: the rest of the pictures is there, %.0f ms after the page opened\n",
                mivo_page_age_ms());
    std::fflush(stdout);
    emscripten_resume_main_loop();
}

extern "C" EMSCRIPTEN_KEEPALIVE void mivo_print_log() {
    pageLog().printAll();
}

namespace {

// Everything the page's program keeps between frames; it lives as long as
// the page.
struct Program {
    Startup startup;
    std::unique_ptr<GameApp> app;
    std::unique_ptr<SettingsStorage> storage;
    FightStorage fight;
    std::optional<FightRejoin> pendingRejoin;  // launched once the rest is there
    int framesSinceSave = 0;
    bool lobbyShown = false;
};

void afterFrame(Program& program) {
    engine::Scene* running = engine::Director::getInstance().getRunningScene();
    program.fight.keep(running);
    if (!program.lobbyShown && dynamic_cast<StartGameScene*>(running)) {
        program.lobbyShown = true;
        std::printf("web: first lobby frame %.0f ms after the page opened\n", mivo_page_age_ms());
        std::fflush(stdout);
        emscripten_pause_main_loop();
        mivo_page_fetch_rest();
    }
    if (++program.framesSinceSave >= 60) {
        program.framesSinceSave = 0;
        program.storage->saveIfChanged();
    }
}

Program& theProgram() {
    static Program program;
    return program;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "mivogame: %s\n", error.c_str());
    mivo_page_ended(Startup::kExitBadOptions);
    return Startup::kExitBadOptions;
}

// The last valid `--profile=NAME` of the page's arguments ("" none); a bad
// one is refused by the options later.
std::string profileOf(const std::vector<std::string>& args) {
    const std::string option = "--profile=";
    std::string profile;
    for (const std::string& arg : args) {
        if (arg.rfind(option, 0) == 0 && profileName(arg.substr(option.size()))) {
            profile = arg.substr(option.size());
        }
    }
    return profile;
}

Startup::Backend pageBackend() {
    Startup::Backend backend;
    backend.host = OptionsHost::Page;
    // A page's locale is its browser's language (the game's language unless
    // the `language` setting names one).
    backend.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == "LANG") {
            return pageText(3);
        }
        return std::nullopt;
    };
    backend.resources = [](const engine::Config& config, std::string& folder, std::string&) {
        folder = config.getString(engine::settings::kResourceRoot, "resources");
        return true;
    };
    return backend;
}

}  // namespace

int main() {
    Program& program = theProgram();
    std::vector<std::string> args;
    std::string error;
    if (!pageArguments(pageText(0), args, error)) {
        return fail(error);
    }
    // The game's log lines into the page's bounded buffer; `log=1` prints them.
    engine::setLogSink([](const std::string& line) { pageLog().add(line); });
    if (PageLog::takeLogArgument(args)) {
        pageLog().printAll();
    }
    // The page's origin is the game server unless the address says otherwise;
    // later arguments win, so these go first.
    args.insert(args.begin(), {"--server-host=" + pageText(1), "--server-port=" + pageText(2),
                               "--settings-file=" + std::string(kSettingsPath)});
    // The stored settings file (the profile's), before the settings read it.
    program.storage = std::make_unique<SettingsStorage>(kSettingsPath, profileOf(args));
    program.storage->restore();
    switch (program.startup.start(args, pageBackend())) {
        case Startup::Outcome::Ready:
            break;
        case Startup::Outcome::Help:
            std::printf("%s", program.startup.help().c_str());
            mivo_page_ended(0);
            return 0;
        case Startup::Outcome::BadOptions:
            return fail(program.startup.error());
    }
    engine::KeyValueStore::getInstance().setWrittenListener(
        [] { theProgram().storage->saveIfChanged(); });
    // The server knows the page by its address as the browser shows it.
    AccountLogin::setSignedAddress(pageText(4));
    // The language is known now: the lobby's pictures of that language come
    // first (each language's in a package of its own, so a page waits only
    // for the ones it draws).
    mivo_page_fetch_lobby_language(gametext::code(gametext::language()));
    return 0;
}

namespace {

int launch(Program& program, std::optional<FightRejoin> fight);

}  // namespace

// A fight's screen reads pictures that only the rest of the pictures holds,
// so a reload in a fight waits for them before it launches (the lobby's
// first frame is not there to ask for them).
extern "C" EMSCRIPTEN_KEEPALIVE int mivo_launch_rejoin() {
    Program& program = theProgram();
    return launch(program, std::exchange(program.pendingRejoin, std::nullopt));
}

extern "C" EMSCRIPTEN_KEEPALIVE int mivo_launch() {
    Program& program = theProgram();
    std::optional<FightRejoin> fight = program.fight.take(QYUserData::loginUid.load());
    if (!fight) {
        return launch(program, std::nullopt);
    }
    program.pendingRejoin = std::move(fight);
    program.lobbyShown = true;  // nothing more to fetch at the lobby's first frame
    mivo_page_fetch_rest_then_rejoin();
    return 0;
}

namespace {

int launch(Program& program, std::optional<FightRejoin> fight) {
    GameSession::Backend session;
    session.startedAt = std::chrono::steady_clock::now();
    session.friendAddAnswered = [] { mivo_page_drop_argument("add-friend"); };
    // The tab's title names the player, as a desktop window's does.
    session.setTitle = [](const std::string& title) {
        if (engine::web::WebWindow* window = engine::web::currentWindow()) {
            window->setTitle(title);
        }
    };
    program.startup.openSession(std::move(session));
    program.app = std::make_unique<GameApp>();
    if (QYGameHelpUtilForDesktop* share = QYGameHelpUtilForDesktop::getInstance()) {
        share->setupPictureDelivery([](const std::string& path) {
            const std::string name = std::filesystem::path(path).filename().string();
            return mivo_page_download(path.c_str(), name.c_str()) != 0;
        });
    }
    // A reload in the middle of a fight goes back into it.
    if (fight) {
        std::printf("web: rejoining fight room %d\n", fight->roomId);
        std::fflush(stdout);
        program.app->rejoinFightAtLaunch(std::move(*fight));
    }

    engine::web::RunOptions run;
    run.afterFrame = [] { afterFrame(theProgram()); };
    run.onEnd = [] {
        Program& program = theProgram();
        program.storage->saveIfChanged();
        const int status = program.startup.finish(0);
        engine::log("mivogame: ended with status %d", status);
        mivo_page_ended(status);
    };
    if (!engine::web::runApplication(*program.app, run)) {
        mivo_page_ended(1);
        return 1;
    }
    mivo_page_started();
    return 0;
}

}  // namespace
