/*
 * Chooses the login mode from the settings, then gives the game its starting uid. A named uid, or
 * a build without device keys, leads to the compatibility mode; otherwise the stored account
 * supplies the uid, or it starts at 0.
 */
#include "services/LoginSetup.h"

#include "data/AccountSettings.h"
#include "data/GameSettings.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/store/Config.h"
#include "engine/store/KeyValueStore.h"
#include "net/AccountLogin.h"
#include "services/QYGameHelpUtilForAndroid.h"

// A uid equal to the default still counts as given when a setting names it, because the source is
// tested and not the value.
bool LoginSetup::uidGiven(const engine::Config& config) {
    const engine::SettingSource source = config.sourceOf(gamesettings::kUid);
    return source != engine::SettingSource::Default && source != engine::SettingSource::None;
}

void LoginSetup::fromSettings(const engine::Config& config, const engine::KeyValueStore& store,
                              bool deviceKeys) {
    if (uidGiven(config) || !deviceKeys) {
        AccountLogin::setup(AccountLogin::Mode::Compatibility);
        QYGameHelpUtilForAndroid::setLoginUidOfGame(
            static_cast<int>(config.getInt(gamesettings::kUid, 1)));
        return;
    }
    AccountLogin::setup(AccountLogin::Mode::Keys);
    const AccountSettings account = AccountSettings::load(store);
    if (account.uid > 0) {
        QYGameHelpUtilForAndroid::setLoginUidOfGame(account.uid);
    } else {
        // The uid comes with the first login's new account.
        QYDataAccess access;
        // Written directly, because setLoginUidOfGame ignores uids below 1 and could not set 0.
        QYUserData::loginUid = 0;
        QYPlayerData::isFirstStartGameActivity = false;
    }
}
