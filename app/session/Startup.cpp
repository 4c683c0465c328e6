#include "app/session/Startup.h"

#include <utility>

#include "data/GameSettings.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/crypto/Ed25519.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/KeyValueStore.h"
#include "net/AccountLogin.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "services/LoginSetup.h"

Startup::~Startup() = default;

Startup::Outcome Startup::start(const std::vector<std::string>& args, Backend backend) {
    if (!parseGameOptions(args, options_, error_, backend.host)) {
        return Outcome::BadOptions;
    }
    std::vector<engine::SettingSpec> specs = gamesettings::gameSettingSpecs(backend.environment);
    for (engine::SettingSpec& spec : backend.settings) {
        specs.push_back(std::move(spec));
    }
    config_ = std::make_unique<engine::Config>(std::move(specs));
    if (options_.help) {
        return Outcome::Help;
    }
    std::vector<std::string> rest;
    auto store =
        gamesettings::loadGameConfig(*config_, backend.environment, options_.settingArgs, rest);
    if (!rest.empty()) {
        error_ = "unknown option " + rest.front();
        return Outcome::BadOptions;
    }
    engine::KeyValueStore::setInstance(std::move(store));

    std::string resources;
    if (!backend.resources(*config_, resources, error_)) {
        return Outcome::BadOptions;
    }
    engine::FileUtils::getInstance().setResourceRoot(resources);
    ServerSettings::setup(*config_);
    gamesettings::applyLanguage(gamesettings::chooseLanguage(*config_, backend.environment));
    // A given uid stands in for the platform login (the compatibility
    // mode); otherwise the device's own account logs in. A page that could
    // not load its signer keeps the phone's login; one whose signer is still
    // coming starts with the account's, whose proof waits for the signer,
    // and falls back to the uid's if it does not come.
    const bool canSign = engine::ed25519::available() || engine::ed25519::pending();
    if (!canSign) {
        engine::log("mivogame: no Ed25519 signer here; the login is the uid's");
    }
    LoginSetup::fromSettings(*config_, engine::KeyValueStore::getInstance(), canSign);
    if (engine::ed25519::pending()) {
        engine::ed25519::whenSettled([this](bool available) {
            if (!available) {
                engine::log("mivogame: the Ed25519 signer did not come; the login is the uid's");
                LoginSetup::fromSettings(*config_, engine::KeyValueStore::getInstance(), false);
            }
            AccountLogin::signerSettled(available);
        });
    }
    // A friend's link opened where the page cannot sign (or on an open
    // server's `uid=`) still shows the game; only the addition is lost.
    if (backend.host == OptionsHost::Page && !AccountLogin::usesKeys() &&
        !options_.account.addFriend.empty()) {
        engine::log("mivogame: add-friend needs the device's own account; not added");
        options_.account.addFriend.clear();
    }
    if (options_.account.any() && !AccountLogin::usesKeys()) {
        error_ = "the account options need the device's own account: give no uid";
        return Outcome::BadOptions;
    }
    if (!options_.account.useLink.empty()) {
        AccountLogin::useLinkCode(options_.account.useLink);
    }
    engine::Director::getInstance().setTimeScale(options_.timeScale);
    return Outcome::Ready;
}

std::string Startup::help() const {
    return gameOptionsUsage() + "\nSettings (file key, environment, option):\n" +
           (config_ ? config_->usage() : std::string());
}

GameSession& Startup::openSession(GameSession::Backend backend) {
    session_ = std::make_unique<GameSession>(options_, std::move(backend));
    session_->install();
    return *session_;
}

int Startup::finish(int runStatus) {
    // Ended without the lobby's exit button (window closed, a signal, the
    // server unreachable): close the connection, ending its threads.
    QYNetControl::closeConnect();
    int status = runStatus;
    if (session_) {
        if (session_->exitStatus() != 0) {
            status = session_->exitStatus();
        }
        if (options_.stats) {
            session_->printStats();
        }
        session_.reset();
    }
    return status;
}
