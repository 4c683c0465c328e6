/*
 * Shows how a fight ended: the win or fail sign, both players, the experience and nubi gained, and
 * four buttons that hand their presses to callbacks. create builds the layer once; showWithInfo
 * then fills it and makes it visible, and layerDidAppear plays the animation whose last frame runs
 * showCompleteCallback_. layerDidDisappear forgets the opponent and puts the rematch button back
 * to idle. initUI refuses a layout without the nodes it needs, so later code uses them unchecked;
 * only the heads and the timeline may be missing.
 */
#include "match/GameOverLayer.h"

#include <cstdio>
#include <string>

#include "data/QYGameResultInfoModel.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/GameOverLayer.csb";
constexpr const char* kOwnDefaultHead = "images/gol_definedHead_s.png";
constexpr const char* kOpponentDefaultHead = "images/gol_definedHead_o.png";
constexpr const char* kAgainPicture = "images/gol_btn_btm_gameAgain.png";

// The buffer has room to spare: the longest result here, "Nubi:%d" with -2147483648, takes 16
// characters and the ending null.
std::string format(const char* pattern, int value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

GameOverLayer* GameOverLayer::create() {
    auto* layer = new GameOverLayer();
    return engine::autoreleased(layer, layer->init() && layer->initUI());
}

GameOverLayer::~GameOverLayer() {
    engine::log("~GameOverLayer");
}

bool GameOverLayer::initUI() {
    root_ = engine::LayoutLoader::createNode(kLayout);
    if (root_ == nullptr) {
        return false;
    }
    engine::Node* box = root_->getChildByName("i_box");
    if (box == nullptr) {
        engine::log("GameOverLayer: %s has no i_box", kLayout);
        return false;
    }
    // The sign and the two bottom buttons are looked up on the root, the rest on i_box; the layout
    // has to keep them apart in the same way.
    resultSign_ = root_->getChildByName<engine::Sprite>("s_top_resultSign");
    nameText_ = box->getChildByName<engine::Text>("txt_name");
    levelText_ = box->getChildByName<engine::Text>("txt_level");
    addExpText_ = box->getChildByName<engine::Text>("txt_addExp");
    nubiText_ = box->getChildByName<engine::Text>("txt_nubi");
    addNubiText_ = box->getChildByName<engine::Text>("txt_addNB");
    opponentNameText_ = box->getChildByName<engine::Text>("txt_fname");
    drawCardButton_ = box->getChildByName<engine::Button>("btn_drawCard");
    concernButton_ = box->getChildByName<engine::Button>("btn_concern");
    backButton_ = root_->getChildByName<engine::Button>("btn_btmBack");
    gameAgainButton_ = root_->getChildByName<engine::Button>("btn_btmAgain");
    engine::Node* barPlace = box->getChildByName("s_progress0");
    engine::Sprite* barSprite = engine::Sprite::create("images/gol_progress1.png");
    // One check covers all the lookups; a node added above has to be added here too before it is
    // used without a test.
    if (resultSign_ == nullptr || nameText_ == nullptr || levelText_ == nullptr ||
        addExpText_ == nullptr || nubiText_ == nullptr || addNubiText_ == nullptr ||
        opponentNameText_ == nullptr || drawCardButton_ == nullptr || concernButton_ == nullptr ||
        backButton_ == nullptr || gameAgainButton_ == nullptr || barPlace == nullptr ||
        barSprite == nullptr) {
        engine::log("GameOverLayer: %s lacks a node or a picture", kLayout);
        return false;
    }
    // Comes after the check, because wireButtons uses the four buttons at once.
    wireButtons(box);

    headImage_ = QYMaskedHead::build(
        box->getChildByName("n_head"),
        {"images/gol_headMask_self.png", kOwnDefaultHead, "images/gol_headKuang_self.png"});
    // The opponent's files are named the other way round: the "Kuang" file
    // is the stencil and the "Mask" file the frame.
    opponentHeadImage_ = QYMaskedHead::build(
        box->getChildByName("n_fhead"),
        {"images/gol_headKuang_op.png", kOpponentDefaultHead, "images/gol_headMask_op.png"});

    expBar_ = engine::ProgressTimer::create(barSprite);
    expBar_->setType(engine::ProgressTimer::Type::Bar);
    // The bar becomes a child of the same box as its place, so the position needs no conversion.
    expBar_->setPosition(barPlace->getPosition());
    expBar_->setMidpoint(engine::Vec2(0.0f, 0.5f));
    expBar_->setBarChangeRate(engine::Vec2(1.0f, 0.0f));
    expBar_->setPercentage(0.0f);
    box->addChild(expBar_, 2);

    timeline_ = engine::LayoutLoader::createTimeline(kLayout);
    // Without a timeline the layer is still built and shown, but nothing runs
    // showCompleteCallback_.
    if (timeline_ != nullptr) {
        timeline_->setLastFrameCallback([this] {
            if (showCompleteCallback_) {
                showCompleteCallback_();
            }
        });
        root_->runAction(timeline_);
    }
    addChild(root_);
    return true;
}

// The lambdas in wireButtons pass the member at the moment of the press, so a callback set after
// create is the one that runs. The sound plays with or without a callback.
void GameOverLayer::click(const Callback& callback) {
    QYMusicUtil::getInstrins()->playEffic(0);
    if (callback) {
        callback();
    }
}

void GameOverLayer::wireButtons(engine::Node* /*box*/) {
    drawCardButton_->addClickEventListener([this](engine::Widget*) { click(drawCardCallback_); });
    // Does not go through click, since its callback takes the opponent's uid and the button must
    // be disabled first.
    concernButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        setupConcernState(true);  // disabled before the request goes out
        if (concernCallback_) {
            concernCallback_(opponentUid_);
        }
    });
    backButton_->addClickEventListener([this](engine::Widget*) { click(backCallback_); });
    gameAgainButton_->addClickEventListener([this](engine::Widget*) { click(gameAgainCallback_); });
}

// Needs all three records; with one missing, nothing on the layer changes. The follow button is
// left as the last setupConcernState set it, so a new opponent needs its own call.
void GameOverLayer::showWithInfo(QYUserInfoModel* self, QYUserInfoModel* opponent,
                                 QYGameResultInfoModel* result) {
    if (self == nullptr || opponent == nullptr || result == nullptr) {
        engine::log("GameOverLayer::showWithInfo without a record");
        return;
    }
    opponentUid_ = opponent->getUid();
    const bool won = result->getIsWin();
    resultSign_->setTexture(won ? "images/gol_result_win.png" : "images/gol_result_fail.png");
    if (headImage_ != nullptr) {
        headImage_->loadWebImageTexture(self->getHeadUrl(), kOwnDefaultHead);
    }
    nameText_->setString(self->getName());
    levelText_->setString(format("lv.%d", self->getLevel()));
    nubiText_->setString(format("Nubi:%d", self->getNubiCount()));
    if (opponentHeadImage_ != nullptr) {
        opponentHeadImage_->loadWebImageTexture(opponent->getHeadUrl(), kOpponentDefaultHead);
    }
    opponentNameText_->setString(opponent->getName());
    addExpText_->setString(format("+%d", result->getGainedExp()));
    addNubiText_->setString(format("+%d", result->getGainedNubi()));
    // A sum of 0 would divide by zero; such a record shows an empty bar.
    const int sum = self->getSumExp();
    // The casts keep the fraction: 30 of 120 gives 0.25 and a bar of 25, where a division of
    // integers would give 0.
    const float percent =
        sum > 0 ? static_cast<float>(self->getCurrentExp()) / static_cast<float>(sum) * 100.0f
                : 0.0f;
    expBar_->setPercentage(percent);
    // Shown only after the fields are filled, so the previous fight's values do not flash up.
    setVisible(true);
    QYMusicUtil::getInstrins()->playEffic(won ? 4 : 5);
}

void GameOverLayer::setupNubiCount(int count) {
    nubiText_->setString(format("Nubi:%d", count));
}

void GameOverLayer::setupConcernState(bool followed) {
    concern_ = followed;
    concernButton_->setEnabled(!followed);
}

void GameOverLayer::setupGameAgainState(RematchState state) {
    if (state == gameAgainState_) {
        return;
    }
    gameAgainState_ = state;
    switch (state) {
        case RematchState::Idle:
            // Both pictures are loaded, because Invited replaces the normal one and Waiting and
            // FriendGone the disabled one.
            gameAgainButton_->loadTextureNormal(kAgainPicture);
            gameAgainButton_->loadTextureDisabled(kAgainPicture);
            gameAgainButton_->setEnabled(true);
            break;
        case RematchState::Waiting:
            // Only the disabled picture changes: it is the one a disabled button shows.
            gameAgainButton_->loadTextureDisabled("images/gol_btn_btm_wait.png");
            gameAgainButton_->setEnabled(false);
            break;
        case RematchState::Invited:
            gameAgainButton_->loadTextureNormal("images/gol_btn_btm_invitedg.png");
            gameAgainButton_->setEnabled(true);
            break;
        case RematchState::FriendGone:
            gameAgainButton_->loadTextureDisabled("images/gol_btn_btm_leave.png");
            gameAgainButton_->setEnabled(false);
            break;
        default:
            // Not one of the four (only a cast makes one): the table's last
            // row, idle with only the normal picture.
            gameAgainButton_->loadTextureNormal(kAgainPicture);
            gameAgainButton_->setEnabled(true);
            break;
    }
}

void GameOverLayer::layerDidAppear() {
    if (timeline_ != nullptr) {
        timeline_->play("showAnimation", false);
    }
}

void GameOverLayer::layerDidDisappear() {
    // -1 stands for no opponent until the next showWithInfo.
    opponentUid_ = -1;
    // Otherwise the next showing would start with the waiting, invited or leave picture of this
    // one.
    setupGameAgainState(RematchState::Idle);
}
