/*
 * Builds one row of the friends list from its layout file and refills it for whichever friend it
 * has to show. createWithModel runs initUI once to find the nodes and wire the buttons, then
 * setupCellWithModel writes the friend's data and picks the Look that matches the online state.
 * applyLook then writes every column of that Look. The buttons pass the row's current friend id to
 * callbacks that the list installs afterwards.
 */
#include "friends/QYGameFriendCellNode.h"

#include <cstdio>

#include "data/QYGameFriendInfoModel.h"
#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "services/QYHelpTools.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"

namespace {

constexpr const char* kLayout = "csbFile/QYFriendCellNode.csb";
constexpr const char* kDefaultHead = "images/afll_cell_headImage.png";

}  // namespace

// Everything a state decides about a row.
struct QYGameFriendCellNode::Look {
    // Compared with the friend's online state to choose the entry.
    int state;
    bool yueShown;
    const char* statePicture;
    bool gray;
    engine::Color3B headColor;
    engine::Color4B nameColor;
    engine::Color4B nameShadow;
    engine::Color4B levelColor;
};

namespace {

// Every state's look sets every column: rows are refilled with other friends.
const engine::Color4B kWhite{255, 255, 255, 255};
const engine::Color4B kOnlineShadow{120, 52, 200, 255};
const engine::Color4B kOnlineLevel{103, 80, 24, 255};
const engine::Vec2 kShadowOffset{1.0f, 1.0f};
constexpr float kShadowBlur = 0.0f;

}  // namespace

QYGameFriendCellNode* QYGameFriendCellNode::createWithModel(QYGameFriendInfoModel* model) {
    auto* cell = new QYGameFriendCellNode();
    bool ok = cell->init() && cell->initUI();
    // A row whose build failed is never filled, since its node pointers may be null.
    if (ok) {
        cell->setupCellWithModel(model);
    }
    return engine::autoreleased(cell, ok);
}

QYGameFriendCellNode::~QYGameFriendCellNode() {
    engine::log("~QYGameFriendCellNode 析构  id== %d", friendId_);
}

bool QYGameFriendCellNode::initUI() {
    root_ = engine::LayoutLoader::createNode(kLayout);
    if (root_ == nullptr) {
        return false;
    }
    // The parts are looked up by their names in the layout, so renaming a node there breaks the
    // row. They are tested together below, and one missing node fails the whole build; code after
    // initUI can use them without checks.
    box_ = engine::LayoutLoader::findChild<engine::Sprite>(root_, "s_box");
    nameText_ = engine::LayoutLoader::findChild<engine::Text>(box_, "txt_name");
    levelSprite_ = engine::LayoutLoader::findChild<engine::Sprite>(box_, "s_level");
    stateSprite_ = engine::LayoutLoader::findChild<engine::Sprite>(box_, "s_state");
    yueButton_ = engine::LayoutLoader::findChild<engine::Button>(box_, "btn_yue");
    removeButton_ = engine::LayoutLoader::findChild<engine::Button>(box_, "btn_remove");
    headNode_ = engine::LayoutLoader::findChild(box_, "n_headNode");
    levelText_ = engine::LayoutLoader::findChild<engine::Text>(levelSprite_, "txt_level");
    if (box_ == nullptr || nameText_ == nullptr || levelSprite_ == nullptr ||
        stateSprite_ == nullptr || yueButton_ == nullptr || removeButton_ == nullptr ||
        headNode_ == nullptr || levelText_ == nullptr) {
        engine::log("%s: a friend's row cannot be built without its nodes", kLayout);
        return false;
    }
    // The row takes the size of its box, because the list works with the row and not with the node
    // inside it.
    setContentSize(box_->getContentSize());

    headImage_ = QYMaskedHead::build(
        headNode_,
        {"images/afll_cell_headMask.png", kDefaultHead, "images/afll_cell_headKuang.png"},
        QYMaskedHead::FrameKind::Sprite);
    // build hands back only the head picture, so the frame is recognised among the children by its
    // z order. It is kept because it turns gray together with the row.
    for (engine::Node* child : headNode_->getChildren()) {
        if (child->getLocalZOrder() == QYMaskedHead::kFrameZOrder) {
            headFrame_ = child;
        }
    }

    // The callback and friendId_ are read at the moment of the click, not when the listener is
    // made. A row refilled from friend 7 to friend 9 therefore reports 9 without being wired
    // again, and a click before the list has set a callback does nothing.
    yueButton_->addClickEventListener([this](engine::Widget*) {
        if (yueCallback_) {
            yueCallback_(friendId_);
        }
    });
    removeButton_->addClickEventListener([this](engine::Widget*) {
        if (removeCallback_) {
            removeCallback_(friendId_);
        }
    });
    // Attached last, so a build that fails above leaves no half-made content in the row.
    addChild(root_);
    return true;
}

void QYGameFriendCellNode::setupCellWithModel(QYGameFriendInfoModel* model) {
    if (model == nullptr) {
        return;
    }
    friendId_ = model->getUid();
    onlineState_ = model->getOnlineState();
    nameText_->setString(model->getName());
    // The longest text is "Lv." with an eleven-character negative int and the terminator, 15
    // bytes, so 32 is ample.
    char level[32];
    std::snprintf(level, sizeof level, "Lv.%d", model->getLevel());
    levelText_->setString(level);
    // The head picture is not among the nodes initUI insists on, so it is tested at each use.
    if (headImage_ != nullptr) {
        headImage_->loadWebImageTexture(model->getHeadUrl(), kDefaultHead);
    }

    // Built once, on the first call, and shared by all rows. It sits inside a member function
    // because Look is private to the class.
    static const Look kLooks[] = {
        {kOnline, true, "images/afll_cell_txtState_online.png", false, engine::Color3B::white(),
         kWhite, kOnlineShadow, kOnlineLevel},
        {kInFight, false, "images/afll_cell_txtState_pk.png", false, engine::Color3B::white(),
         kWhite, kOnlineShadow, kOnlineLevel},
        {kOffline,
         false,
         "images/afll_cell_txtState_offline.png",
         true,
         {90, 90, 90},
         {238, 233, 222, 255},
         {20, 20, 20, 255},
         {40, 20, 35, 255}},
    };
    for (const Look& look : kLooks) {
        // A state such as 3 matches no entry, so applyLook is not called, yet onlineState_ already
        // holds the 3.
        if (look.state == onlineState_) {
            applyLook(look);
        }
    }
}

void QYGameFriendCellNode::applyLook(const Look& look) {
    yueButton_->setVisible(look.yueShown);
    stateSprite_->setTexture(look.statePicture);
    // The head picture is missing from this list on purpose of its own column: it is tinted with
    // headColor further down. A part added to the row that should fade for offline friends belongs
    // here.
    engine::Node* grayed[] = {box_, headFrame_, nameText_, levelSprite_, levelText_};
    for (engine::Node* node : grayed) {
        if (look.gray) {
            QYHelpTools::setupNodeGray(node);
        } else {
            // Removing the gray matters as much as setting it: a row that showed an offline friend
            // would otherwise stay gray for an online one.
            QYHelpTools::removeNodeGray(node);
        }
    }
    if (headImage_ != nullptr) {
        headImage_->setColor(look.headColor);
    }
    // One style change a label: each one draws the label's picture again.
    engine::TextStyle name = nameText_->getTextStyle();
    // Starting from the label's present style keeps its font and size; only the colour and the
    // shadow are replaced.
    name.color = look.nameColor;
    name.shadow = true;
    name.shadowColor = look.nameShadow;
    name.shadowOffset = kShadowOffset;
    name.shadowBlur = kShadowBlur;
    nameText_->setTextStyle(name);
    levelText_->setTextColor(look.levelColor);
}
