/*
 * Builds modal alerts as small node trees, finds them again and takes them down. The named
 * builders choose a box picture and a kind, and two shared builders assemble the dimming picture,
 * box, message and buttons before the tree goes onto the parent. The tree is the only record of an
 * alert: the lookups read the dimming picture's name and tag, take its first child as the box and
 * find the box's children by name. A press starts the closing sequence, which finds box and
 * background by walking up from the button, so this nesting must stay as built.
 */
#include "overlays/QYAlertUtil.h"

#include <algorithm>
#include <vector>

#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kBackground = "images/background_BTM_50.png";
constexpr const char* kOkButton = "images/qyalert_btn_ok.png";
constexpr const char* kCancelButton = "images/qyalert_btn_cancel.png";
// Shared by the pop-in and the closing shrink, so a change here also alters how long the callback
// waits after a press.
constexpr float kPopSeconds = 0.3f;
// The dimming picture's name; its tag is the alert's kind.
constexpr const char* kAlertNodeName = "qyalert";
// alertOf finds the message by this name, so it must differ from the names of the two buttons.
constexpr const char* kMessageName = "txt_message";

// Where the message goes on the box picture (tools/assetgen alert_box):
// right of the icon, between the title and the buttons, in box units with
// y up; lines wrap within its width and the text shrinks only when the
// wrapped lines are taller than it.
constexpr float kMessageLeft = 117.0f;
// Together these give an area from x 117 to 541 and y 125 to 290 on the box, with its centre at
// (329, 207.5).
constexpr float kMessageWidth = 424.0f;
constexpr float kMessageBottom = 125.0f;
constexpr float kMessageHeight = 165.0f;
constexpr float kMessageFontSize = 28.0f;
constexpr engine::Color4B kMessageColor{92, 52, 24, 255};  // the pictures' ink

/// The message, centred in its area on the box (its area shrunk to the
/// wrapped lines, so that a short message sits in the middle).
void addMessage(engine::Sprite* box, TextId message) {
    engine::Text* text = engine::Text::create(gametext::text(message), "", kMessageFontSize);
    engine::TextStyle style = text->getTextStyle();
    style.color = kMessageColor;
    style.alignment = engine::TextAlignment::Center;
    style.wrapWords = true;
    text->setTextStyle(style);
    const engine::Size area(kMessageWidth, kMessageHeight);
    // The full area is set first, because the size the text shrinks to depends on the room it has;
    // that shown size is read back just below.
    text->setTextAreaSize(area);
    engine::TextStyle shown = text->getTextStyle();
    shown.fontSize = text->getShownFontSize();
    // The measured height is capped at the area's: lines measuring 96 leave an area of 424 by 96,
    // while 180 would be cut to 165.
    const float height =
        std::min(area.height,
                 engine::TextRasterizer::getInstance().measure(text->getString(), shown).height);
    text->setTextAreaSize(engine::Size(area.width, height));
    text->setName(kMessageName);
    text->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    // The centre is that of the full area, not of the shrunk one: with a height of 96 the text
    // runs from y 159.5 to 255.5.
    text->setPosition(kMessageLeft + area.width / 2, kMessageBottom + area.height / 2);
    box->addChild(text);
}

/// The dimming background with the box on it; null when the box picture
/// cannot be loaded (the alert is then not shown, and the log names it).
engine::Sprite* makeBackgroundWithBox(const std::string& boxPicture, QYAlertUtil::Kind kind,
                                      engine::Node*& background) {
    const engine::Size design = engine::Director::getInstance().getDesignResolutionSize();
    auto* dim = engine::ImageView::create(kBackground);
    dim->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    dim->setTouchEnabled(true);  // takes every touch that misses the buttons
    dim->setPosition(design.width / 2, design.height / 2);
    dim->setName(kAlertNodeName);
    // alertOf casts this tag back to a Kind, so nothing else may change it while the alert is up.
    dim->setTag(static_cast<int>(kind));

    auto* box = engine::Sprite::create(boxPicture);
    if (box == nullptr) {
        engine::log("QYAlertUtil: alert picture %s is missing", boxPicture.c_str());
        // An empty sprite takes the place of a picture that did not load, so the builders can add
        // the message and buttons without a null check.
        box = engine::Sprite::create();
    }
    box->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    // The position is in the dimming picture's own space. For a design size of 1280 by 720 it is
    // (640, 340), which is 20 below the centre when that picture fills the design size.
    box->setPosition(design.width / 2, design.height / 2 - 20);
    // The box must be the first child added to the dimming picture: alertOf and picture() take the
    // front child as the box.
    dim->addChild(box);
    background = dim;
    return box;
}

// Adds a button centred at `xFraction` of the box's width with its lower edge 30 above the box's.
// A button 80 high has its centre at y 70, and fraction 0.25 on a box 600 wide puts it at x 150.
engine::Button* makeButton(const char* picture, const char* name, engine::Sprite* box,
                           float xFraction) {
    auto* button = engine::Button::create(picture);
    button->setName(name);
    button->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    const float h = button->getContentSize().height;
    button->setPosition(box->getContentSize().width * xFraction, 0.5f * h + 30);
    box->addChild(button);
    return button;
}

/// The closing sequence of the alert that holds `pressed`: click, shrink,
/// hide, remove the whole alert, then `then` (when set). Every button of the
/// box is disabled first, so a second press during the shrink does nothing.
void closeAlert(engine::Widget* pressed, const QYAlertUtil::Callback& then) {
    QYMusicUtil::getInstrins()->playEffic(0);
    engine::Node* box = pressed->getParent();
    // A button that is no longer inside a box on a background has nothing to close: the click is
    // heard, but `then` does not run.
    if (box == nullptr || box->getParent() == nullptr) {
        return;
    }
    // Disabling doubles as the closing mark, since alertOf reads a disabled ok button as an alert
    // on its way out. Children that are not widgets are passed over.
    for (engine::Node* child : box->getChildren()) {
        if (auto* widget = dynamic_cast<engine::Widget*>(child)) {
            widget->setEnabled(false);
        }
    }
    engine::Node* background = box->getParent();
    // Only the box shrinks. The background keeps its size and goes on taking touches until the
    // last step removes it.
    box->runAction(engine::Sequence::create({
        engine::ScaleTo::create(kPopSeconds, 0.1f),
        engine::Hide::create(),
        // One step: removing the alert stops the actions of everything in
        // it, this sequence included, so a later step would never run.
        engine::CallFunc::create([background, then] {
            // Removal comes before the callback, so `then` finds the parent without this alert and
            // can put up another one.
            background->removeFromParent();
            if (then) {
                then();
            }
        }),
    }));
}

// Puts the finished tree on the parent and starts the box at a tenth of its size. The dimming
// picture is not scaled, so the screen is dimmed in full from the start.
void attachAndPopIn(engine::Node* parent, engine::Node* background, engine::Sprite* box,
                    int zOrder) {
    parent->addChild(background, zOrder);
    box->setScale(0.1f);
    box->runAction(engine::ScaleTo::create(kPopSeconds, 1.0f));
}

}  // namespace

void QYAlertUtil::makeAlertOfExitGame(engine::Node* parent, const Callback& onOk) {
    makeTwoButtonAlert("images/qyalert_box_exitGame.png", Kind::ExitGame, parent, onOk);
}

// Builds the form with cancel and ok. With a null parent nothing is built and `onOk` never runs.
void QYAlertUtil::makeTwoButtonAlert(const std::string& boxPicture, Kind kind, engine::Node* parent,
                                     const Callback& onOk) {
    if (parent == nullptr) {
        return;
    }
    engine::Node* background = nullptr;
    engine::Sprite* box = makeBackgroundWithBox(boxPicture, kind, background);
    addMessage(box, messageOf(kind));
    auto* cancel = makeButton(kCancelButton, kCancelButtonName, box, 0.25f);
    // Cancel passes an empty callback: the alert closes through the same sequence, but the caller
    // is not told.
    cancel->addClickEventListener([](engine::Widget* sender) { closeAlert(sender, nullptr); });
    auto* ok = makeButton(kOkButton, kOkButtonName, box, 0.75f);
    // `onOk` is captured by value, because the press comes after this call has returned and the
    // caller's reference may be gone by then.
    ok->addClickEventListener([onOk](engine::Widget* sender) { closeAlert(sender, onOk); });
    // 9990 is below the 9999 of the one-button alerts, so a notice such as a lost connection
    // covers an open question on the same parent.
    attachAndPopIn(parent, background, box, kExitAlertZOrder);
}

// Titled has no text in the catalogue, so the shared builder leaves the message out and the box
// shows the caller's picture alone.
void QYAlertUtil::makeAlertWithTitleName(const std::string& boxPicture, engine::Node* parent,
                                         const Callback& onOk) {
    makeOneButtonAlert(boxPicture, Kind::Titled, parent, onOk);
}

// Builds the form with ok alone. As with two buttons, a null parent means that nothing is shown
// and `onOk` never runs.
void QYAlertUtil::makeOneButtonAlert(const std::string& boxPicture, Kind kind, engine::Node* parent,
                                     const Callback& onOk) {
    if (parent == nullptr) {
        return;
    }
    engine::Node* background = nullptr;
    engine::Sprite* box = makeBackgroundWithBox(boxPicture, kind, background);
    if (kind != Kind::Titled) {  // a caller's picture carries its own words
        addMessage(box, messageOf(kind));
    }
    // A single button takes the middle of the box. It carries the same ok name as in the
    // two-button form, so a lookup works alike on both.
    auto* ok = makeButton(kOkButton, kOkButtonName, box, 0.5f);
    ok->addClickEventListener([onOk](engine::Widget* sender) { closeAlert(sender, onOk); });
    attachAndPopIn(parent, background, box, kAlertZOrder);
}

void QYAlertUtil::makeAlertOfDisconnect(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_disconnect.png", Kind::Disconnect, parent, onOk);
}

void QYAlertUtil::makeAlertOfConnectTimeOut(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_connectTimeOut.png", Kind::ConnectTimeOut, parent, onOk);
}

void QYAlertUtil::makeAlertOfMatchFail(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_matchFail.png", Kind::MatchFail, parent, onOk);
}

void QYAlertUtil::makeAlertOfGameInterruption(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_gameInterruption.png", Kind::GameInterruption, parent,
                       onOk);
}

void QYAlertUtil::makeAlertOfFriendFightGameOver(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_gameFightOverAndLeavel.png", Kind::FriendFightGameOver,
                       parent, onOk);
}

void QYAlertUtil::makeAlertOfFriendFightRoomTimeOut(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_PK_roomTimeOut.png", Kind::FriendFightRoomTimeOut,
                       parent, onOk);
}

// The null callback becomes an empty std::function, which closeAlert tests before calling, so a
// press here just closes the alert.
void QYAlertUtil::makeAlertOfDontHaveEnoughNubi(engine::Node* parent) {
    makeOneButtonAlert("images/qyalert_box_nubiBuGou.png", Kind::NotEnoughNubi, parent, nullptr);
}

void QYAlertUtil::makeAlertOfSignedInElsewhere(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_signedInElsewhere.png", Kind::SignedInElsewhere, parent,
                       onOk);
}

void QYAlertUtil::makeAlertOfSignedOut(engine::Node* parent, const Callback& onOk) {
    makeOneButtonAlert("images/qyalert_box_signedOut.png", Kind::SignedOut, parent, onOk);
}

void QYAlertUtil::makeAlertOfLinkRefused(engine::Node* parent) {
    makeOneButtonAlert("images/qyalert_box_linkRefused.png", Kind::LinkRefused, parent, nullptr);
}

void QYAlertUtil::makeAlertOfUseLink(engine::Node* parent, const Callback& onOk) {
    makeTwoButtonAlert("images/qyalert_box_useLink.png", Kind::UseLink, parent, onOk);
}

void QYAlertUtil::makeAlertOfRemoveFriend(engine::Node* parent, const Callback& onOk) {
    makeTwoButtonAlert("images/qyalert_box_removeFriend.png", Kind::RemoveFriend, parent, onOk);
}

// There is no default case, so a compiler that checks enum switches can point out a new kind
// without a text. Titled leaves the switch and yields Count, which must not be looked up as a
// message; makeOneButtonAlert tests for Titled before it asks.
TextId QYAlertUtil::messageOf(Kind kind) {
    switch (kind) {
        case Kind::ExitGame:
            return TextId::AlertExitGame;
        case Kind::Disconnect:
            return TextId::AlertDisconnect;
        case Kind::ConnectTimeOut:
            return TextId::AlertConnectTimeOut;
        case Kind::MatchFail:
            return TextId::AlertMatchFail;
        case Kind::GameInterruption:
            return TextId::AlertGameInterruption;
        case Kind::FriendFightGameOver:
            return TextId::AlertFriendFightGameOver;
        case Kind::FriendFightRoomTimeOut:
            return TextId::AlertFriendFightRoomTimeOut;
        case Kind::NotEnoughNubi:
            return TextId::AlertNotEnoughNubi;
        case Kind::SignedInElsewhere:
            return TextId::AlertSignedInElsewhere;
        case Kind::SignedOut:
            return TextId::AlertSignedOut;
        case Kind::LinkRefused:
            return TextId::AlertLinkRefused;
        case Kind::UseLink:
            return TextId::AlertUseLink;
        case Kind::RemoveFriend:
            return TextId::AlertRemoveFriend;
        case Kind::Titled:
            break;
    }
    return TextId::Count;
}

// --- finding them again ------------------------------------------------------------

QYAlertUtil::Shown QYAlertUtil::alertOf(engine::Node* node) {
    Shown shown;
    // The name is checked before the tag is trusted as a kind, because other nodes may use tags
    // for their own ends. A node without children is refused too, as the box is read from the
    // front child.
    if (node == nullptr || node->getName() != kAlertNodeName || node->getChildren().empty()) {
        return shown;
    }
    engine::Node* box = node->getChildren().front();
    shown.node = node;
    shown.kind = static_cast<Kind>(node->getTag());
    shown.ok = box->getChildByName<engine::Button>(kOkButtonName);
    shown.cancel = box->getChildByName<engine::Button>(kCancelButtonName);
    shown.message = box->getChildByName<engine::Text>(kMessageName);
    // closeAlert disables the ok button at the press, whichever button it was, and the alert stays
    // on the parent for the 0.3 s of the shrink. During that time it is still found, with this
    // flag set.
    shown.closing = shown.ok != nullptr && !shown.ok->isEnabled();
    return shown;
}

QYAlertUtil::Shown QYAlertUtil::frontAlert(engine::Node* parent) {
    if (parent == nullptr) {
        return {};
    }
    const auto& children = parent->getChildren();
    // Walking from the last child to the first lets the front alert win, and hidden ones are
    // skipped. An alert that is closing still counts until it is removed, so a caller that wants
    // to press a button has to look at `closing`.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (Shown shown = alertOf(*it); shown && (*it)->isVisible()) {
            return shown;
        }
    }
    return {};
}

// The texture's key serves as the picture's path. The result is empty for an empty Shown and for a
// box without a texture.
std::string QYAlertUtil::Shown::picture() const {
    auto* box = node != nullptr && !node->getChildren().empty()
                    ? dynamic_cast<engine::Sprite*>(node->getChildren().front())
                    : nullptr;
    return box != nullptr && box->getTexture() != nullptr ? box->getTexture()->getKey()
                                                          : std::string();
}
