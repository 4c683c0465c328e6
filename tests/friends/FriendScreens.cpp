// friend_screens: renders the screens of friend fights outside the match to
// PNG with the GL renderer (a hidden window; SDL's offscreen driver where
// there is no display), so a person can look at them: the friends list with
// online, in-fight and offline rows (and names too long for their row), the
// empty list, the inviter alert waiting (with and without its cancel button),
// agreed, refused, not reachable, unanswered and "try later", and the
// invitee alert in its countdown and withdrawn; the friend code strip with a
// code and its link, a typed code in the add row and the answer's toast, and
// a row's remove alert.
//
//   friend_screens OUTPUT_DIR
//
// Game time runs on a manual clock; the network is not used. The overlays
// sit over the lobby's own layout, as they do in the lobby.
#include <cstdio>
#include <string>

#include "data/GameText.h"
#include "data/QYFriendNews.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/input/KeyEvent.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "shell/KeyboardNavigator.h"
#include "tests/support/ScreenLanguage.h"
#include "tests/support/ScreenTool.h"

namespace {

using mivo::test::ScreenTool;

void advance(double seconds) {
    ScreenTool::advance(seconds);
}

void addFriend(int uid, const char* name, int level, int state) {
    engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
    model->setUid(uid);
    model->setName(name);
    model->setHeadUrl("nopic");
    model->setLevel(level);
    model->setOnlineState(state);
    QYUserData::insertGameFriend(model.get());
}

/// A scene with the lobby's layout behind the overlays.
engine::Scene* lobbyLike() {
    engine::Scene* scene = engine::Scene::create();
    if (engine::Node* root = engine::LayoutLoader::createNode("csbFile/StartGameLayer.csb")) {
        // The count as the lobby writes it, in the screens' language.
        if (auto* online =
                engine::LayoutLoader::findChild<engine::Text>(root, "txt_onlineNumber")) {
            online->setString(gametext::format(TextId::OnlinePlayers, 0));
        }
        scene->addChild(root);
    }
    engine::Director::getInstance().replaceScene(scene);
    advance(1.0 / 60.0);
    return scene;
}

/// Every screen, into `dir`; the exit code.
int shootAll(ScreenTool& tool, const std::string& dir) {
    bool ok = true;
    {
        engine::Scene* scene = lobbyLike();
        QYGameFriendsListLayer* list = QYGameFriendsListLayer::create();
        if (list == nullptr) {
            std::fprintf(stderr, "friend_screens: the friends list cannot be made\n");
            return 1;
        }
        list->setVisible(false);
        scene->addChild(list, 8);
        list->refreshFriendList();
        list->setVisible(true);
        advance(0.5);
        ok &= tool.shoot(dir, "friends_list_empty");

        addFriend(2, "小红", 12, 1);
        addFriend(3, "阿强", 5, 1);
        addFriend(4, "Mivo猫", 8, 2);
        addFriend(5, "老王", 20, 0);
        addFriend(6, "小雨", 3, 0);
        list->refreshFriendList();
        advance(0.5);
        ok &= tool.shoot(dir, "friends_list");

        QYGameInviterAlertLayer* alert = list->getInviterAlert();
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(2).get());
        advance(0.3 + 2.5);
        ok &= tool.shoot(dir, "inviter_waiting");
        list->hideInviterAlertLayerWithState(true);
        advance(0.1);
        ok &= tool.shoot(dir, "inviter_agreed");
        advance(1.0);  // hidden again
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(3).get());
        advance(0.3 + 1.2);
        alert->setupSignState(QYGameInviterAlertLayer::kSignRefused);
        alert->hideAlertWithDelay(1.0f);
        advance(0.2);
        ok &= tool.shoot(dir, "inviter_refused");
        advance(1.5);

        // What a server of the account messages adds.
        alert->setupExtendedAnswers(true);
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(2).get());
        advance(0.3 + 2.5);
        ok &= tool.shoot(dir, "inviter_waiting_cancel");
        struct Answer {
            int sign;
            const char* name;
        };
        for (const Answer& answer :
             {Answer{QYGameInviterAlertLayer::kSignUnreachable, "inviter_unreachable"},
              Answer{QYGameInviterAlertLayer::kSignNoAnswer, "inviter_no_answer"},
              Answer{QYGameInviterAlertLayer::kSignTryLater, "inviter_try_later"}}) {
            alert->showAlertWithUserInfo(QYUserData::findGameFriend(3).get());
            advance(0.3 + 1.2);
            alert->showAnswer(answer.sign);
            advance(0.2);
            ok &= tool.shoot(dir, answer.name);
            advance(1.5);
        }
        alert->setupExtendedAnswers(false);

        addFriend(8, "一个名字非常非常非常非常长的好友", 7, 1);
        addFriend(9, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 6, 1);
        addFriend(10, "Captain Sparkle of the Rainbow Sea", 4, 1);
        list->refreshFriendList();
        advance(0.5);
        ok &= tool.shoot(dir, "friends_list_long_names");
        advance(1.5);

        // What the server answers to "<#FRIEND_CODE#>" and "<#ADD_FRIEND#>".
        QYFriendNews::Fields code;
        code.code = "K7QM3XPA";
        code.link = "https://mivo.example:8443/?add-friend=K7QM3XPA";
        engine::NotificationCenter::getInstance().postNotification(
            notifications::kFriendCode, QYFriendNews::createShared(code).get());
        list->getAddField()->setString("h4tn-r2wc");
        advance(0.2);
        ok &= tool.shoot(dir, "friends_code_and_add_row");
        {
            // Keyboard play: Tab onto the friend code's field.
            KeyboardNavigator keys;
            engine::KeyEvent tab;
            tab.key = engine::Key::Tab;
            for (int i = 0; i < 12 && keys.focusedTarget() != list->getAddField(); ++i) {
                keys.onKey(tab);
                advance(1.0 / 60.0);
            }
            advance(0.2);
            ok &= tool.shoot(dir, "keyboard_focus_field");
        }
        QYFriendNews::Fields added;
        added.result = QYFriendNews::kAdded;
        added.uid = 42;
        engine::NotificationCenter::getInstance().postNotification(
            notifications::kAddFriendAnswer, QYFriendNews::createShared(added).get());
        advance(1.0);
        ok &= tool.shoot(dir, "friends_added_toast");
        advance(3.0);
        list->askToRemove(5);
        advance(0.5);
        ok &= tool.shoot(dir, "friends_remove_alert");
    }
    {
        engine::Scene* scene = lobbyLike();
        engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
        inviter->setUid(7);
        inviter->setName("邀请你的好友");
        inviter->setHeadUrl("nopic");
        inviter->setLevel(9);
        QYGameInviteeAlertLayer* alert =
            QYGameInviteeAlertLayer::makeInviteeAlert(scene, inviter.get(), nullptr);
        advance(0.3 + 4.2);
        ok &= tool.shoot(dir, "invitee_countdown");
        if (alert != nullptr) {
            alert->receiveWithdrawnObserverFunc(7);
            advance(0.2);
            ok &= tool.shoot(dir, "invitee_withdrawn");
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    argc = mivo::test::takeScreenLanguage(argc, argv);
    return ScreenTool::run("friend_screens", MIVO_RESOURCE_ROOT, argc, argv, shootAll);
}
