/*
 * Ties the helpers of a run to the engine's director. The constructor builds only the helpers that
 * the options ask for, install() hooks the session into the director's frame and stopped stages,
 * and frame() then drives the helpers and notices a new scene. A request to stop is a flag for the
 * whole process, which both stages look at before anything else.
 */
#include "app/session/GameSession.h"

#include <atomic>
#include <cstdio>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "shell/StartGameScene.h"

namespace {

// Atomic, so that requestStop may be called from another thread than the one running the loop.
// Nothing here sets the flag back to false.
std::atomic<bool>& stopRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

}  // namespace

GameSession::GameSession(const GameOptions& options, Backend backend)
    : options_(options), backend_(std::move(backend)) {
    // The friend lines (befriended, unfriended) come to a proven client
    // whatever it was asked; the built-in player prints them too.
    if (options_.account.any() || options_.autoplay.on) {
        account_ = std::make_unique<AccountLines>(
            options_.account, options_.autoplay.friends.inviteAdded, [](const std::string& line) {
                std::printf("%s\n", line.c_str());
                // Standard output is usually buffered in blocks when it goes to a pipe or a file;
                // the flush lets a reader there see each line at once.
                std::fflush(stdout);
            });
        account_->setAddAnsweredCallback(backend_.friendAddAnswered);
    }
    if (options_.autoplay.on) {
        player_ = std::make_unique<AutoPlayer>(options_.autoplay, [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
        // account_ is never null here, because autoplay.on alone is enough to create it above. It
        // has to be built before this line, and the session keeps its ownership.
        player_->setAccountLines(account_.get());
    }
    if (!options_.screenshotDir.empty()) {
        screenshots_ =
            std::make_unique<ScreenshotWatcher>(options_.screenshotDir, backend_.capture);
    }
    if (options_.stats) {
        stats_ = std::make_unique<SessionStats>(backend_.startedAt);
    }
}

GameSession::~GameSession() {
    engine::Director& director = engine::Director::getInstance();
    // The stages hold lambdas that use `this`, so they have to be gone before the object is. An id
    // of 0 means that install() did not add the stage.
    for (int stage : {stage_, stoppedStage_}) {
        if (stage != 0) {
            director.removeFrameStage(stage);
        }
    }
    if (stats_) {
        director.setPresentedListener(nullptr);
    }
}

void GameSession::requestStop() {
    stopRequested().store(true);
}

void GameSession::install() {
    engine::Director& director = engine::Director::getInstance();
    stage_ = director.addFrameStage([this](float dt) { frame(dt); });
    stoppedStage_ = director.addStoppedStage([this] { whileStopped(); });
    if (stats_) {
        director.setPresentedListener([this] { stats_->presented(); });
    }
    // The built-in player and the screenshot watcher act on their own time,
    // not on an event or a timer the loop could wait for.
    if (player_ || screenshots_) {
        director.setContinuousFrames(true);
    }
    if (backend_.setTitle) {
        title_ = std::make_unique<WindowTitle>(backend_.setTitle);
    }
    if (backend_.keyboard) {
        keyboard_ = std::make_unique<KeyboardNavigator>();
    }
}

void GameSession::printStats() {
    if (stats_) {
        stats_->print();
    }
}

// The loop is stopped (the application in the background): a stop request
// still ends it, and the built-in player waits out its stay there.
void GameSession::whileStopped() {
    if (stopRequested().load()) {
        engine::Director::getInstance().end();
        return;
    }
    if (player_) {
        player_->whileStopped();
    }
}

void GameSession::frame(float dt) {
    engine::Director& director = engine::Director::getInstance();
    if (stopRequested().load()) {
        director.end();
        return;
    }
    engine::Scene* scene = director.getRunningScene();
    // Comes before the player's update, so that a new lobby has its callback before the player
    // acts in it.
    if (scene != scene_) {
        if (stats_) {
            stats_->sceneChanged(scene);
        }
        sceneChanged(scene);
    }
    if (stats_) {
        stats_->frame(scene);
    }
    if (title_) {
        title_->update();
    }
    if (player_) {
        player_->update(dt);
    }
    if (screenshots_) {
        screenshots_->update(dt);
    }
}

void GameSession::sceneChanged(engine::Scene* scene) {
    // Remembered before the lobby test, so that other scenes, or none, count as seen and are not
    // handled again on each frame.
    scene_ = scene;
    auto* lobby = dynamic_cast<StartGameScene*>(scene);
    if (lobby == nullptr) {
        return;
    }
    // Set on each lobby that appears, as the callback belongs to that scene object. Status 1 is
    // the one the usage text gives for an unreachable server.
    lobby->setupReconnectFailedCallback([this] {
        engine::log("mivogame: the game server cannot be reached; the program ends");
        exitStatus_ = 1;
        engine::Director::getInstance().end();
    });
}
