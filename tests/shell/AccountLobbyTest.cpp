// The lobby and the account: sent away by the server, the lobby shows why
// and logs in again only when the player asks; the account button opens the
// account overlay, whose code field takes only the code alphabet; every
// word it writes is in the language the player reads.

#include <functional>
#include <string>

#include "ShellFixture.h"
#include "data/GameSettings.h"
#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/input/TextInput.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "overlays/QYAlertUtil.h"
#include "shell/QYAccountLayer.h"
#include "shell/StartGameScene.h"
#include "tests/support/NodeSearch.h"
#include "tests/support/ShownTexts.h"

namespace {

using mivo::test::centre;
using mivo::test::findNamed;
using namespace std::chrono_literals;

class AccountLobbyTest : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        AccountLogin::resetForTest();
    }
    void TearDown() override {
        AccountLogin::resetForTest();
        gamesettings::applyLanguage(Language::Chinese);
        ShellFixture::TearDown();
    }
    void tap(engine::Node* node) { window().tap(centre(node)); }

    // The pictures of the alerts on the running scene, front-most last.
    std::vector<std::string> alertPictures() const {
        std::vector<std::string> pictures;
        for (engine::Node* child :
             engine::Director::getInstance().getRunningScene()->getChildren()) {
            if (child->getLocalZOrder() != QYAlertUtil::kAlertZOrder ||
                child->getChildren().empty()) {
                continue;
            }
            auto* box = dynamic_cast<engine::Sprite*>(child->getChildren().front());
            pictures.push_back(
                box != nullptr && box->getTexture() != nullptr ? box->getTexture()->getKey() : "");
        }
        return pictures;
    }
    static bool names(const std::vector<std::string>& pictures, const std::string& part) {
        return pictures.size() == 1 && pictures.front().find(part) != std::string::npos;
    }
};

TEST_F(AccountLobbyTest, SentAwayTheLobbyShowsWhyAndLogsInOnlyWhenAsked) {
    struct Case {
        int reason;
        const char* picture;
    };
    for (const Case& c : {Case{AccountLogin::kSignedInElsewhere, "signedInElsewhere"},
                          Case{AccountLogin::kSignedOut, "signedOut"}}) {
        StartGameScene* lobby = startLobby();
        // "<#KICKED#>" read, then the server's close.
        AccountLogin::onKicked(c.reason);
        QYNetControl::closeConnect();
        frame();
        EXPECT_TRUE(names(alertPictures(), c.picture)) << c.picture;
        EXPECT_FALSE(peer->accept(100ms)) << "no login by itself";
        EXPECT_FALSE(QYNetControl::isConnect());

        // The match button needs the server: its alert's retry is the
        // player asking.
        advance(0.4);
        engine::Node* shown =
            engine::Director::getInstance().getRunningScene()->getChildren().back();
        tap(shown->getChildren().front()->getChildren().back());  // ok of the sent-away alert
        advance(0.4);
        tap(findNamed(lobby, "btn_match"));
        frame();
        ASSERT_TRUE(names(alertPictures(), "disconnect")) << c.picture;
        advance(0.4);
        shown = engine::Director::getInstance().getRunningScene()->getChildren().back();
        tap(shown->getChildren().front()->getChildren().back());
        advance(0.4);
        EXPECT_FALSE(AccountLogin::loginsStopped()) << c.picture;
        EXPECT_TRUE(peer->accept()) << c.picture;
        QYNetControl::closeConnect();
        frame();
        advance(1.0);
    }
}

TEST_F(AccountLobbyTest, TheAccountButtonOpensTheOverlayAndItsFieldTakesOnlyTheCodeAlphabet) {
    StartGameScene* lobby = startLobby();
    QYAccountLayer* account = lobby->getAccountLayer();
    ASSERT_NE(account, nullptr);
    EXPECT_FALSE(account->isVisible());
    tap(findNamed(lobby, "btn_account"));
    EXPECT_TRUE(account->isVisible());
    // The phone's login (a given uid): nothing to link, and it says so.
    EXPECT_FALSE(account->getStatusText()->getString().empty());
    EXPECT_FALSE(dynamic_cast<engine::Button*>(findNamed(account, "btn_linkCode"))->isEnabled());

    auto* useLink = dynamic_cast<engine::Button*>(findNamed(account, "btn_useLink"));
    EXPECT_FALSE(useLink->isEnabled());

    // With the device's own account a code can be used; the use button with
    // no code takes the player (and the keyboard) to the field.
    account->setVisible(false);
    AccountLogin::setup(AccountLogin::Mode::Keys);
    account->setVisible(true);
    engine::TextField* field = account->getCodeField();
    ASSERT_TRUE(useLink->isEnabled());
    useLink->performClick();
    EXPECT_TRUE(field->hasFocus());
    field->blur();
    tap(field);
    ASSERT_TRUE(field->hasFocus());
    engine::Director::getInstance().getTextInput().deliverText("k7mp10IO-q2zx");
    EXPECT_EQ(field->getString(), "k7mp-q2zx");
    EXPECT_EQ(AccountLogin::normalizedCode(field->getString()), "K7MPQ2ZX");
    EXPECT_EQ(QYAccountLayer::displayedCode("K7MPQ2ZX"), "K7MP-Q2ZX");

    tap(findNamed(account, "btn_back"));
    EXPECT_FALSE(account->isVisible());
    EXPECT_FALSE(field->hasFocus()) << "a hidden overlay keeps no text input";
    EXPECT_FALSE(engine::Director::getInstance().getTextInput().isActive());
}

// Each state of the overlay, in English: every label it shows is English
// (its layout's own words, the name before the server gave one, and what the
// server's answers bring), so none was left in the Chinese it was written in.
TEST_F(AccountLobbyTest, InEnglishTheAccountOverlayShowsNoChinese) {
    gamesettings::applyLanguage(Language::English);
    {
        QYDataAccess access;
        QYUserData::userInfo->setName("");
    }
    StartGameScene* lobby = startLobby();
    QYAccountLayer* account = lobby->getAccountLayer();
    ASSERT_NE(account, nullptr);
    auto answer = [](const char* name, const std::string& text) {
        return [name, text] {
            engine::RefPtr<engine::TextObject> object = engine::TextObject::createShared(text);
            engine::NotificationCenter::getInstance().postNotification(name, object.get());
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* changed;  ///< the label the step writes
    };
    const Step steps[] = {
        {"a uid given at start-up", [&] { tap(findNamed(lobby, "btn_account")); }, "txt_status"},
        {"the device's own account",
         [&] {
             account->setVisible(false);
             AccountLogin::setup(AccountLogin::Mode::Keys);
             account->setVisible(true);
         },
         "txt_status"},
        {"a code too short",
         [&] {
             account->getCodeField()->setString("K7MP");
             dynamic_cast<engine::Button*>(findNamed(account, "btn_useLink"))->performClick();
             account->getCodeField()->blur();
         },
         "txt_status"},
        {"a code given", answer(notifications::kLinkCode, "K7MPQ2ZX"), "txt_linkHint"},
        {"the code used", answer(notifications::kLinkUsed, ""), "txt_linkHint"},
        {"the code expired", answer(notifications::kLinkExpired, ""), "txt_linkHint"},
        {"others signed out", answer(notifications::kSignedOutOthers, "2"), "txt_status"},
        {"this device linked", answer(notifications::kAccountLinked, "41"), "txt_status"},
    };
    std::string before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        auto* changed = dynamic_cast<engine::Text*>(findNamed(account, step.changed));
        ASSERT_NE(changed, nullptr);
        before = changed->getString();
        step.act();
        frame();
        EXPECT_TRUE(account->isVisible());
        EXPECT_NE(changed->getString(), before) << "the step shows something new";
        for (const std::string& text : mivo::test::shownTexts(account)) {
            EXPECT_FALSE(mivo::test::holdsChinese(text)) << text;
        }
    }
    EXPECT_EQ(dynamic_cast<engine::Text*>(findNamed(account, "txt_name"))->getString(),
              gametext::text(TextId::AccountDefaultName, Language::English));
}

}  // namespace
