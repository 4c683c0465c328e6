/*
 * Builds the lobby's account overlay from its layout and keeps it in step with the server. Two of
 * the buttons send a request and return at once; the answer comes later as a notification, whose
 * text is moved to the main thread and written into the labels. A typed link code goes another
 * way: it is normalised, confirmed in an alert, handed to AccountLogin and followed by the lobby's
 * relogin callback. refresh() redraws name, uid and button states when the overlay appears and
 * after a link.
 */
#include "shell/QYAccountLayer.h"

#include <cstdio>

#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "overlays/QYAlertUtil.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/AccountLayer.csb";
constexpr const char* kFont = "fonts/DroidSansFallbackFull.ttf";
constexpr const char* kFallbackFont = "fonts/DejaVuSans.ttf";
constexpr float kFieldWidth = 304.0f;
constexpr float kFieldHeight = 60.0f;

// The code alphabet: no I, O, 0 or 1 (docs/accounts.md, "Codes").
bool inCodeAlphabet(char32_t c) {
    // Lower case is folded to upper before the test, so both forms of a letter get the same
    // verdict: 'b' becomes 'B' and passes, 'o' becomes 'O' and is refused.
    if (c >= 'a' && c <= 'z') {
        c = c - 'a' + 'A';
    }
    return (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') || (c >= '2' && c <= '9');
}

// Gives an empty string for null and for an object that is not a TextObject, so an observer can
// also take an answer that carries no text.
std::string textOf(engine::Ref* object) {
    auto* text = dynamic_cast<engine::TextObject*>(object);
    return text != nullptr ? text->getString() : std::string();
}

void click() {
    QYMusicUtil::getInstrins()->playEffic(0);
}

}  // namespace

QYAccountLayer* QYAccountLayer::create() {
    auto* layer = new QYAccountLayer();
    return engine::autoreleased(layer, layer->init());
}

QYAccountLayer::~QYAccountLayer() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

bool QYAccountLayer::init() {
    // Observers are registered last: their handlers use the labels without a null check, so
    // initUI() must have found them first.
    if (!QYBaseLayer::init() || !initUI()) {
        return false;
    }
    registerNotifications();
    return true;
}

bool QYAccountLayer::initUI() {
    rootNode_ = engine::LayoutLoader::createNode(kLayout);
    if (rootNode_ == nullptr) {
        return false;
    }
    using engine::LayoutLoader;
    nameText_ = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_name");
    uidText_ = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_uid");
    linkCodeText_ = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_linkCode");
    linkHintText_ = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_linkHint");
    statusText_ = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_status");
    linkCodeButton_ = LayoutLoader::findChild<engine::Button>(rootNode_, "btn_linkCode");
    useLinkButton_ = LayoutLoader::findChild<engine::Button>(rootNode_, "btn_useLink");
    signOutButton_ = LayoutLoader::findChild<engine::Button>(rootNode_, "btn_signOutOthers");
    auto* back = LayoutLoader::findChild<engine::Button>(rootNode_, "btn_back");
    auto* useLinkTitle = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_useLinkTitle");
    auto* recovery = LayoutLoader::findChild<engine::Text>(rootNode_, "txt_recovery");
    engine::Node* fieldHolder = LayoutLoader::findChild(rootNode_, "s_codeField", "n_codeField");
    // One missing widget fails the whole overlay; the rest of the class relies on this and uses
    // these pointers unchecked.
    if (nameText_ == nullptr || uidText_ == nullptr || linkCodeText_ == nullptr ||
        linkHintText_ == nullptr || statusText_ == nullptr || linkCodeButton_ == nullptr ||
        useLinkButton_ == nullptr || signOutButton_ == nullptr || back == nullptr ||
        useLinkTitle == nullptr || recovery == nullptr || fieldHolder == nullptr) {
        return false;
    }
    // The layout's own words are its Chinese: every shown one in the
    // player's language.
    linkHintText_->setString(gametext::text(TextId::AccountGiveCodeHint));
    useLinkTitle->setString(gametext::text(TextId::AccountEnterCodeTitle));
    recovery->setString(gametext::text(TextId::AccountRecoveryNote));

    engine::TextStyle style;
    style.fontFile = kFont;
    style.fallbackFontFile = kFallbackFont;
    style.fontSize = 36.0f;
    style.color = engine::Color4B{90, 60, 40, 255};
    codeField_ = engine::TextField::create("ABCD-EFGH", style, {kFieldWidth, kFieldHeight});
    codeField_->setName("field_linkCode");
    codeField_->setAnchorPoint(engine::Vec2(0.0f, 0.5f));
    // Eight letters and the dashes or spaces a person types between them.
    codeField_->setMaxLength(kCodeLetters + 2);
    codeField_->setCharacterFilter(
        [](char32_t c) { return inCodeAlphabet(c) || c == '-' || c == ' '; });
    codeField_->setSubmitCallback([this](engine::TextField*) { useTypedCode(); });
    fieldHolder->addChild(codeField_);

    back->addClickEventListener([this](engine::Widget*) {
        click();
        // The overlay is hidden, not removed: the lobby keeps one and shows it again, and
        // layerWillAppear() then brings it up to date.
        setVisible(false);
    });
    linkCodeButton_->addClickEventListener([this](engine::Widget*) {
        click();
        linkCodeText_->setString("…");
        QYNetControl::requestLinkCode();
    });
    useLinkButton_->addClickEventListener([this](engine::Widget*) {
        click();
        useTypedCode();
    });
    signOutButton_->addClickEventListener([](engine::Widget*) {
        click();
        QYNetControl::requestSignOutOthers();
    });
    addChild(rootNode_);
    return true;
}

void QYAccountLayer::registerNotifications() {
    engine::NotificationCenter& center = engine::NotificationCenter::getInstance();
    const engine::LifetimeToken::Watch alive = lifeToken_.watch();
    // Wraps a handler so that it runs on the main thread whatever thread posts. The text is taken
    // out of the object before the hop, so the queued work holds no pointer to it, and the watch
    // drops the work if the overlay has gone meanwhile.
    auto onMain = [&](const char* name,
                      const std::function<void(QYAccountLayer*, std::string)>& then) {
        center.addObserver(this, name, [this, alive, then](engine::Ref* object) {
            std::string text = textOf(object);
            engine::runOnMainThreadIfAlive(alive, [this, then, text] { then(this, text); });
        });
    };
    onMain(notifications::kLinkCode, [](QYAccountLayer* self, const std::string& code) {
        self->linkCodeText_->setString(displayedCode(code));
        self->linkHintText_->setString(gametext::text(TextId::AccountCodeShownHint));
    });
    onMain(notifications::kLinkUsed, [](QYAccountLayer* self, const std::string&) {
        self->linkHintText_->setString(gametext::text(TextId::AccountCodeUsed));
    });
    onMain(notifications::kLinkExpired, [](QYAccountLayer* self, const std::string&) {
        self->linkCodeText_->setString("");
        self->linkHintText_->setString(gametext::text(TextId::AccountCodeExpired));
    });
    onMain(notifications::kSignedOutOthers, [](QYAccountLayer* self, const std::string& n) {
        self->showStatus(gametext::format(TextId::AccountSignedOutOthers, n));
    });
    onMain(notifications::kAccountLinked, [](QYAccountLayer* self, const std::string& uid) {
        self->showStatus(gametext::format(TextId::AccountLinked, uid));
        // refresh() comes after the message and may replace it: it writes a status of its own when
        // keys are not in use or the connection lacks the extended protocol.
        self->refresh();
    });
    onMain(notifications::kLinkRefused, [](QYAccountLayer* self, const std::string&) {
        // A hidden overlay raises no alert; the lobby observes the same notification itself, so
        // its new login does not depend on this check.
        if (self->isVisible()) {
            QYAlertUtil::makeAlertOfLinkRefused(self->getParent());
        }
    });
}

void QYAccountLayer::layerWillAppear() {
    // Cleared first because refresh() writes a status in two cases only; otherwise the message of
    // an earlier visit would remain.
    statusText_->setString("");
    refresh();
}

void QYAccountLayer::layerDidDisappear() {
    // A field left focused would go on taking keys while the overlay is hidden.
    codeField_->blur();
}

void QYAccountLayer::refresh() {
    std::string name;
    {
        // The access object lives just for this block, while the shared record is read; the label
        // is then set from the local copy.
        QYDataAccess access;
        name = QYUserData::userInfo->getName();
    }
    nameText_->setString(name.empty() ? gametext::text(TextId::AccountDefaultName) : name);
    const int uid = QYUserData::loginUid.load();
    uidText_->setString(uid > 0 ? "ID " + std::to_string(uid) : "ID —");
    const bool extended = QYNetControl::speaksExtendedProtocol();
    // A code can be used also while disconnected (its login connects); the
    // other two ask the server of this connection.
    // Their pictures have no disabled look: an unusable one is faded.
    auto offer = [](engine::Button* button, bool usable) {
        button->setEnabled(usable);
        button->setOpacity(usable ? 255 : 110);
    };
    offer(useLinkButton_, AccountLogin::usesKeys());
    offer(linkCodeButton_, extended);
    offer(signOutButton_, extended);
    // The given uid is checked first, since it also explains why codes cannot be used; the missing
    // connection is named just when keys are in use. In neither case does the status text stay
    // unexplained, and otherwise it is left as it was.
    if (!AccountLogin::usesKeys()) {
        showStatus(gametext::text(TextId::AccountGivenAtStart));
    } else if (!extended) {
        showStatus(gametext::text(TextId::AccountNotConnected));
    }
}

void QYAccountLayer::useTypedCode() {
    // The length test applies to the normalised code, not to the raw field text: anything but 8
    // letters ends here with a message and no alert.
    const std::string code = AccountLogin::normalizedCode(codeField_->getString());
    if (code.size() != kCodeLetters) {
        showStatus(
            gametext::format(TextId::AccountCodeLetters, static_cast<long long>(kCodeLetters)));
        // Also the keyboard's way into the field: the navigator reaches
        // buttons only.
        codeField_->focus();
        return;
    }
    // Focus is given up before the alert opens, so that the field does not keep the keys the alert
    // needs.
    codeField_->blur();
    QYAlertUtil::makeAlertOfUseLink(getParent(), [this, code, alive = lifeToken_.watch()] {
        if (alive.expired()) {
            return;
        }
        // The code must be with AccountLogin before relogin_ runs, because the login that follows
        // is the one that uses it.
        AccountLogin::useLinkCode(code);
        codeField_->setString("");
        showStatus(gametext::text(TextId::AccountJoining));
        if (relogin_) {
            relogin_();
        }
    });
}

void QYAccountLayer::showStatus(const std::string& text) {
    statusText_->setString(text);
}

std::string QYAccountLayer::displayedCode(const std::string& code) {
    // Another length comes back unchanged, the empty string included; that also keeps the second
    // substr() within range. With 8 letters the cut is at 4: ABCDEFGH becomes ABCD-EFGH.
    if (code.size() != kCodeLetters) {
        return code;
    }
    return code.substr(0, kCodeLetters / 2) + "-" + code.substr(kCodeLetters / 2);
}
