/*
 * Turns the player's intended actions into began, moved and ended touches on the Director's
 * dispatcher, all with touch id 0. The button methods look up or check a node first, then tap its
 * centre in world points, and report whether a tap was sent.
 */
#include "app/session/Hands.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/NodeSearch.h"
#include "engine/ui/Button.h"

void Hands::tap(engine::Vec2 point) const {
    engine::TouchDispatcher& touches = engine::Director::getInstance().getTouchDispatcher();
    touches.handleTouch(engine::TouchPhase::Began, 0, point);
    touches.handleTouch(engine::TouchPhase::Ended, 0, point);
}

void Hands::drag(engine::Vec2 from, engine::Vec2 by) const {
    // Moves of a finger on a frame's time each: at most 25 points.
    constexpr float kMove = 25.0f;
    engine::TouchDispatcher& touches = engine::Director::getInstance().getTouchDispatcher();
    touches.handleTouch(engine::TouchPhase::Began, 0, from);
    engine::Vec2 at = from;
    const float length = std::sqrt(by.x * by.x + by.y * by.y);
    float left = length;
    // A drag by (60, 0) moves 25, 25, then 10 points. The last step equals what is left, so the
    // loop ends at exactly zero; a zero drag skips it and never divides by zero length.
    while (left > 0) {
        const float step = std::min(left, kMove);
        at.x += by.x / length * step;
        at.y += by.y / length * step;
        left -= step;
        touches.handleTouch(engine::TouchPhase::Moved, 0, at);
    }
    touches.handleTouch(engine::TouchPhase::Ended, 0, at);
}

bool Hands::tapButton(engine::Node* root, const std::string& name) const {
    // The cast yields null both for no match and for a node that is no button.
    auto* button = dynamic_cast<engine::Button*>(engine::findVisibleNamed(root, name));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    tap(centreOf(button));
    return true;
}

bool Hands::press(engine::Node* node) const {
    auto* button = dynamic_cast<engine::Button*>(node);
    // No search has vetted this node, so its ancestors' visibility is checked here.
    if (button == nullptr || !button->isEnabled() || !button->isVisibleInHierarchy()) {
        return false;
    }
    tap(centreOf(button));
    return true;
}

engine::Vec2 Hands::centreOf(const engine::Node* node) {
    const engine::Size size = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
}
