/*
 * Shows short-lived messages as sprites that remove themselves from their parent. The public
 * methods only choose a place and a sprite, a loaded picture or a ground with words on it, and
 * both kinds end in the same showToast overload, which positions the sprite, adds it and starts
 * its timed sequence. No state is kept between calls, so toasts know nothing of one another.
 */
#include "overlays/QYToastUtil.h"

#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"

namespace {

enum class Place { Centre, Bottom, Top, AboveBottom };

constexpr const char* kTextGround = "images/qy_toast_bg.png";
constexpr const char* kTextFont = "fonts/DroidSansFallbackFull.ttf";
constexpr const char* kTextFallbackFont = "fonts/DejaVuSans.ttf";
constexpr float kTextSize = 24.0f;
constexpr float kTextMargin = 30.0f;  // left and right of the words on the ground

void showToast(engine::Sprite* toast, engine::Node* parent, Place place, float bottom);

void showToast(engine::Node* parent, const std::string& picture, Place place, float bottom) {
    if (parent == nullptr) {
        return;
    }
    engine::Sprite* toast = engine::Sprite::create(picture);
    if (toast == nullptr) {
        return;  // the texture cache has logged the name
    }
    showToast(toast, parent, place, bottom);
}

// Expects a sprite and a parent that are not null; its callers check both. The anchor is the
// centre, so every height is worked out for the middle of the toast. With a design height of 640
// and a toast 100 high, Bottom gives 100 (lower edge at 50), Top gives 540 (upper edge at 590),
// and AboveBottom with bottom 200 gives 250.
void showToast(engine::Sprite* toast, engine::Node* parent, Place place, float bottom) {
    const engine::Size design = engine::Director::getInstance().getDesignResolutionSize();
    const float s = toast->getContentSize().height;
    float y = design.height / 2;
    switch (place) {
        case Place::Centre:
            break;
        case Place::Bottom:
            y = s / 2 + 50;
            break;
        case Place::Top:
            y = design.height - (s / 2 + 50);
            break;
        case Place::AboveBottom:
            y = s / 2 + bottom;
            break;
    }
    toast->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    toast->setPosition(design.width / 2, y);
    // Starts transparent so that the fade-in does not begin with a fully drawn toast.
    toast->setOpacity(0);
    parent->addChild(toast, QYToastUtil::kToastZOrder);
    toast->runAction(engine::Sequence::create({
        engine::FadeIn::create(0.5f),
        engine::DelayTime::create(2.0f),
        engine::FadeOut::create(1.0f),
        engine::CallFunc::create([toast] { toast->removeFromParent(); }),
    }));
}

}  // namespace

void QYToastUtil::makeToast(engine::Node* parent, const std::string& picture) {
    makeToast(parent, picture, 0);
}

void QYToastUtil::makeToast(engine::Node* parent, const std::string& picture, int position) {
    Place place = Place::Centre;
    if (position == 1) {
        place = Place::Bottom;
    } else if (position == 2) {
        place = Place::Top;
    }
    showToast(parent, picture, place, 0.0f);
}

void QYToastUtil::makeTextToast(engine::Node* parent, const std::string& text, float bottom) {
    // Checked here because the sprite overload of showToast uses the parent without a test.
    if (parent == nullptr) {
        return;
    }
    engine::Sprite* ground = engine::Sprite::create(kTextGround);
    if (ground == nullptr) {
        return;
    }
    engine::TextStyle style;
    style.fontFile = kTextFont;
    style.fallbackFontFile = kTextFallbackFont;
    style.fontSize = kTextSize;
    style.alignment = engine::TextAlignment::Center;
    engine::Text* words = engine::Text::create();
    words->setTextStyle(style);
    words->setString(text);
    const engine::Size area = ground->getContentSize();
    const engine::Size size = words->getContentSize();
    // Width is fitted first, then height. On a ground of 400 by 100, words of 500 by 150 have 340
    // of room, giving 0.68; they would still be 102 high against a limit of 84, so the scale
    // becomes 84 / 150 = 0.56. The second step can only shrink further, so the width still fits.
    const float room = area.width - 2 * kTextMargin;
    float scale = 1.0f;
    if (size.width > room) {
        scale = room / size.width;
    }
    if (size.height * scale > area.height - 16.0f && size.height > 0) {
        scale = (area.height - 16.0f) / size.height;
    }
    words->setScale(scale);
    words->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    words->setPosition(area.width / 2, area.height / 2);
    ground->addChild(words);
    showToast(ground, parent, Place::AboveBottom, bottom);
}

void QYToastUtil::makeToastWithBottom(engine::Node* parent, const std::string& picture,
                                      float bottom) {
    showToast(parent, picture, Place::AboveBottom, bottom);
}
