// account_screens: renders the lobby's account overlay to PNG with the GL
// renderer (a hidden window; SDL's offscreen driver where there is no
// display), so a person can look at it: without a server, with a link
// code shown, with a code typed and an input method's composition under
// way, the confirming alert, a refused code, and the lobby's alerts of an
// account signed in elsewhere and of this device signed out.
//
//   account_screens OUTPUT_DIR [zh|en]
//
// Game time runs on a manual clock; the network is not used (the server's
// answers are posted as the receive thread would).
#include <cstdio>
#include <filesystem>
#include <string>

#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "overlays/QYAlertUtil.h"
#include "shell/QYAccountLayer.h"
#include "tests/support/ScreenLanguage.h"
#include "tests/support/ScreenTool.h"

namespace {

using mivo::test::ScreenTool;

void settle() {
    for (int i = 0; i < 30; ++i) {
        engine::MainThreadQueue::instance().runPending();
        ScreenTool::advance(1.0 / 60.0);
    }
}

void hideAlerts(engine::Scene* scene) {
    for (engine::Node* child : scene->getChildren()) {
        if (child->getLocalZOrder() >= QYAlertUtil::kExitAlertZOrder) {
            child->setVisible(false);
        }
    }
}

void postText(const char* name, const std::string& text) {
    engine::RefPtr<engine::TextObject> object = engine::TextObject::createShared(text);
    engine::NotificationCenter::getInstance().postNotification(name, object.get());
}

}  // namespace

int main(int argc, char** argv) {
    argc = mivo::test::takeScreenLanguage(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: account_screens OUTPUT_DIR [zh|en]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);

    ScreenTool tool("account_screens", MIVO_RESOURCE_ROOT);
    if (!tool.ready()) {
        return 1;
    }
    AccountLogin::setup(AccountLogin::Mode::Keys);
    {
        QYDataAccess access;
        QYUserData::loginUid = 41;
        QYUserData::userInfo->setName("小熊猫");
    }
    bool ok = true;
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
    QYAccountLayer* account = QYAccountLayer::create();
    if (account == nullptr) {
        std::fprintf(stderr, "account_screens: the account overlay cannot be made\n");
        return 1;
    }
    account->setVisible(false);
    scene->addChild(account, 8);
    account->setVisible(true);
    settle();
    ok &= tool.shoot(dir, "account_offline");

    postText(notifications::kLinkCode, "K7MPQ2ZX");
    settle();
    ok &= tool.shoot(dir, "account_link_code");

    engine::TextField* field = account->getCodeField();
    field->focus();
    engine::TextInput& input = engine::Director::getInstance().getTextInput();
    input.deliverText("abcd-ef");
    input.deliverComposition("gh");
    settle();
    ok &= tool.shoot(dir, "account_typing");

    input.deliverComposition("");
    input.deliverText("gh");
    field->blur();
    QYAlertUtil::makeAlertOfUseLink(scene, nullptr);
    settle();
    ok &= tool.shoot(dir, "account_use_link_confirm");
    hideAlerts(scene);

    QYAlertUtil::makeAlertOfLinkRefused(scene);
    settle();
    ok &= tool.shoot(dir, "account_link_refused");
    hideAlerts(scene);

    account->setVisible(false);
    QYAlertUtil::makeAlertOfSignedInElsewhere(scene, nullptr);
    settle();
    ok &= tool.shoot(dir, "lobby_signed_in_elsewhere");
    hideAlerts(scene);
    QYAlertUtil::makeAlertOfSignedOut(scene, nullptr);
    settle();
    ok &= tool.shoot(dir, "lobby_signed_out");
    return ok ? 0 : 1;
}
