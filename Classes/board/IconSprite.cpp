/*
 * Shows one tile as five child sprites and switches between its normal, selected and destroyed
 * looks by hiding and showing them. iconType_ decides which pictures are loaded, and retsetIcon
 * brings the sprites back to the normal look for it. A destruction animates boomSprite_ and ends
 * in finishDestroy, which empties the tile and runs the stored callback. A type change animates
 * normalSprite_ and first completes a destruction still under way, so the callback is not lost.
 */
#include "board/IconSprite.h"

#include <cstdio>
#include <string>

#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/Sequence.h"
#include "engine/core/Log.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kFramePicture = "images/icon_selected_kuang.png";
constexpr const char* kBoomPicture = "images/icon_boom_animationBg.png";
constexpr int kFrameZ = 2;
constexpr int kBoomZ = 3;
constexpr int kNormalZ = 4;
constexpr int kSelectedZ = 5;
constexpr int kDestroyZ = 6;
constexpr int kSelectEffect = 1;  // "sound/e_selected.mp3"

constexpr float kBoomStepSeconds = 0.1f;    // four steps: 0.4 s in all
constexpr float kChangeHalfSeconds = 0.2f;  // shrink, then grow

constexpr const char* kNormalPictures = "images/icon_normal_%d.png";
constexpr const char* kSelectedPictures = "images/icon_selected_%d.png";
constexpr const char* kDestroyPictures = "images/icon_destroy_%d.png";

/// `family` with the tile type for its %d.
std::string picture(const char* family, int type) {
    char name[64];
    std::snprintf(name, sizeof name, family, type);
    return name;
}

}  // namespace

IconSprite* IconSprite::createWithType(int type) {
    auto* sprite = new IconSprite();
    return engine::autoreleased(sprite, sprite->initWithType(type));
}

// The type has to be stored before initUI, which ends by loading pictures for it. Unlike
// setupIconType, this does not limit the value.
bool IconSprite::initWithType(int type) {
    if (!init()) {
        return false;
    }
    iconType_ = type;
    isSelected_ = false;
    destroyCallback_ = nullptr;
    initUI();
    return true;
}

engine::Sprite* IconSprite::addLook(const char* fileName, bool visible, int zOrder) {
    engine::Sprite* sprite = fileName != nullptr ? engine::Sprite::create(fileName) : nullptr;
    if (sprite == nullptr) {
        // A missing picture (logged by the texture cache) leaves an empty
        // look, so the tile still works, only without that picture.
        sprite = engine::Sprite::create();
    }
    sprite->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    sprite->setPosition(0.0f, 0.0f);
    sprite->setVisible(visible);
    addChild(sprite, zOrder);
    return sprite;
}

// retsetIcon uses all five sprites, so it can only run after the last one has been created.
void IconSprite::initUI() {
    selectedFrameSprite_ = addLook(kFramePicture, false, kFrameZ);
    boomSprite_ = addLook(kBoomPicture, false, kBoomZ);
    normalSprite_ = addLook(nullptr, true, kNormalZ);
    selectedSprite_ = addLook(nullptr, false, kSelectedZ);
    destroySprite_ = addLook(nullptr, false, kDestroyZ);
    retsetIcon();
}

void IconSprite::setupIconType(int type) {
    if (type < kEmpty || type > kMaxType) {
        type = kEmpty;
    }
    // An unchanged type returns without touching the visible look, so a caller that needs the look
    // reset has to call retsetIcon itself, as finishDestroy does.
    if (type == iconType_) {
        return;
    }
    iconType_ = type;
    retsetIcon();
}

void IconSprite::retsetIcon() {
    if (iconType_ == kEmpty) {
        for (engine::Sprite* look : {normalSprite_, selectedSprite_, destroySprite_}) {
            // The cast selects the pointer overload, since setTexture also takes a file name.
            look->setTexture(static_cast<engine::Texture*>(nullptr));
            look->setTextureRect(engine::Rect());
        }
    } else if (iconType_ > kEmpty && iconType_ <= kMaxType) {
        normalSprite_->setTexture(picture(kNormalPictures, iconType_));
        selectedSprite_->setTexture(picture(kSelectedPictures, iconType_));
        destroySprite_->setTexture(picture(kDestroyPictures, iconType_));
    }
    // (Another value can only come from createWithType; it loads nothing.)
    normalSprite_->setVisible(true);
    selectedSprite_->setVisible(false);
    selectedFrameSprite_->setVisible(false);
    destroySprite_->setVisible(false);
    boomSprite_->setVisible(false);
    // Clears isSelected_ if the tile was selected. For an unselected tile it returns early, which
    // is why the visibility is set explicitly above.
    setupSelected(false);
}

void IconSprite::setupSelected(bool selected) {
    // The sound comes before the comparison, so selecting an already selected tile still plays it.
    if (selected) {
        QYMusicUtil::getInstrins()->playEffic(kSelectEffect);
    }
    if (selected == isSelected_) {
        return;
    }
    isSelected_ = selected;
    runIconSelectionAnimation();
}

void IconSprite::runIconSelectionAnimation() {
    if (isSelected_) {
        engine::log("执行被选中动画");
    } else {
        engine::log("执行取消选中的动画");
    }
    normalSprite_->setVisible(!isSelected_);
    selectedSprite_->setVisible(isSelected_);
    selectedFrameSprite_->setVisible(isSelected_);
}

void IconSprite::destroyIcon(DestroyCallback callback) {
    if (destroying_) {
        // Never drop a pending callback: the caller's clean-up (the link
        // line) hangs on it.
        boomSprite_->stopAllActions();
        // Empties the tile and runs the earlier callback now; the new destruction then starts with
        // its own callback.
        finishDestroy();
    }
    destroying_ = true;
    destroyCallback_ = std::move(callback);

    normalSprite_->setVisible(false);
    selectedSprite_->setVisible(false);
    selectedFrameSprite_->setVisible(false);
    destroySprite_->setVisible(true);
    boomSprite_->setVisible(true);
    // An animation stopped halfway leaves the sprite at some other scale.
    boomSprite_->setScale(1.0f);
    boomSprite_->runAction(engine::Sequence::create({
        engine::ScaleTo::create(kBoomStepSeconds, 1.2f),
        engine::ScaleTo::create(kBoomStepSeconds, 0.8f),
        engine::ScaleTo::create(kBoomStepSeconds, 1.2f),
        engine::ScaleTo::create(kBoomStepSeconds, 1.0f),
        engine::CallFunc::create([this] { finishDestroy(); }),
    }));
}

void IconSprite::finishDestroy() {
    destroying_ = false;
    if (iconType_ == kEmpty) {
        retsetIcon();  // already empty: still take the destroyed look away
    } else {
        setupIconType(kEmpty);
    }
    // The callback is taken out of the field before it runs, so it may start another destruction
    // of this tile without its new callback being wiped. The field is cleared explicitly because a
    // moved-from object need not be empty.
    DestroyCallback callback = std::move(destroyCallback_);
    destroyCallback_ = nullptr;
    if (callback) {
        callback();
    }
}

// A reshuffle can reach a tile that is still being destroyed. That destruction is completed at
// once, and the new type follows about 0.2 s later, when the sprite has shrunk.
void IconSprite::changeIconTypeWithAnimation(int type) {
    setupSelected(false);
    auto* swap = engine::CallFunc::create([this, type] { setupIconType(type); });
    boomSprite_->stopAllActions();
    if (destroying_) {
        // The boom actions are already stopped, so their last step cannot finish the same
        // destruction a second time.
        finishDestroy();
    }
    // Drops the pending swap of an earlier change, so that an older type cannot arrive after the
    // newer one.
    normalSprite_->stopAllActions();
    // The picture is exchanged while hidden. Show matters when the type stays the same:
    // setupIconType then returns early and would leave the sprite hidden. Both scale targets are
    // absolute, so an interrupted change still ends at full size.
    normalSprite_->runAction(engine::Sequence::create({
        engine::ScaleTo::create(kChangeHalfSeconds, 0.1f),
        engine::Hide::create(),
        swap,
        engine::Show::create(),
        engine::ScaleTo::create(kChangeHalfSeconds, 1.0f),
    }));
}
