#include "app/session/ScreenshotWatcher.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "cards/QYDrawNiangCardLayer.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/scene/Sprite.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "match/GameScene.h"
#include "match/ReadyGameLayer.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYBaseLayer.h"
#include "overlays/QYToastUtil.h"

namespace {

constexpr float kSceneSettle = 0.6f;
constexpr float kOverlaySettle = 0.5f;
// A toast has faded in after 0.5 s and stays 2 s: the middle of its stay.
constexpr float kToastSettle = 1.2f;
// The card draw's reveal runs 0.7 s: one shot early in it, one after it.
constexpr float kRevealShot = 0.1f;
constexpr float kRevealSettle = 1.0f;
// The ready sign has faded in after 0.3 s.
constexpr float kSignSettle = 0.35f;

std::string className(const engine::Node* node) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*node).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : typeid(*node).name();
}

std::string stem(const std::string& picture) {
    std::filesystem::path path(picture);
    return path.stem().string();
}

}  // namespace

ScreenshotWatcher::ScreenshotWatcher(std::string folder, Capture capture)
    : folder_(std::move(folder)), capture_(std::move(capture)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        engine::log("mivogame: the screenshot folder %s cannot be made (%s)", folder_.c_str(),
                    error.message().c_str());
    }
}

std::string ScreenshotWatcher::nameOf(engine::Node* node) {
    if (node == nullptr) {
        return "overlay";
    }
    if (dynamic_cast<QYBaseLayer*>(node) != nullptr) {
        return className(node);
    }
    // Appended, not "-" + …: GCC 12 at -O3 misreports the latter
    // (-Wrestrict).
    std::string name;
    if (const QYAlertUtil::Shown alert = QYAlertUtil::alertOf(node)) {
        name = "alert-";
        name.append(stem(alert.picture()));
        return name;
    }
    // A toast is a picture, or its ground holding written words.
    name = "toast";
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    if (sprite != nullptr && sprite->getTexture() != nullptr) {
        name.append("-");
        name.append(stem(sprite->getTexture()->getKey()));
    }
    return name;
}

// What the watcher shoots besides the scene: the overlay layers, the alerts
// and the toasts among the scene's children.
bool ScreenshotWatcher::isOverlay(engine::Node* child) {
    return dynamic_cast<QYBaseLayer*>(child) != nullptr || isAddedOnTop(child);
}

// An alert, an invitation or a toast: made when shown, visible at once (a
// scene's overlay layer is made hidden first).
bool ScreenshotWatcher::isAddedOnTop(engine::Node* child) {
    return child != nullptr && (QYAlertUtil::alertOf(child) ||
                                dynamic_cast<QYGameInviteeAlertLayer*>(child) != nullptr ||
                                child->getLocalZOrder() == QYToastUtil::kToastZOrder);
}

void ScreenshotWatcher::request(const std::string& name, float delay) {
    pending_.push_back(Pending{name, delay});
}

void ScreenshotWatcher::watchOverlays(engine::Scene* scene) {
    std::map<const engine::Node*, bool> now;
    for (engine::Node* child : scene->getChildren()) {
        if (!isOverlay(child)) {
            continue;
        }
        bool visible = child->isVisible();
        auto before = shown_.find(child);
        bool wasVisible = before != shown_.end() && before->second;
        // A layer created hidden by its scene is seen hidden first; an alert
        // or toast is new and visible at once.
        bool isNew = before == shown_.end();
        if (visible && !wasVisible && (!isNew || isAddedOnTop(child))) {
            if (dynamic_cast<QYDrawNiangCardLayer*>(child) != nullptr) {
                request(nameOf(child) + "-reveal", kRevealShot);
                request(nameOf(child), kRevealSettle);
            } else {
                const std::string name = nameOf(child);
                request(name, name.rfind("toast", 0) == 0 ? kToastSettle : kOverlaySettle);
            }
        }
        now[child] = visible;
    }
    shown_ = std::move(now);
}

void ScreenshotWatcher::update(float dt) {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (scene == nullptr) {
        return;
    }
    if (scene != scene_) {
        scene_ = scene;
        shown_.clear();
        pending_.clear();
        clears_ = 0;
        signShown_ = false;
        request(className(scene), kSceneSettle);
        // Overlays the scene starts with visible count as appearing now.
        for (engine::Node* child : scene->getChildren()) {
            if (isOverlay(child) && child->isVisible()) {
                request(nameOf(child), kOverlaySettle);
            }
            shown_[child] = child->isVisible();
        }
    } else {
        watchOverlays(scene);
    }
    if (auto* game = dynamic_cast<GameScene*>(scene)) {
        int clears = game->getBoard().leftCleanCount();
        if (clears_ == 0 && clears > 0) {
            request("match-link", 0);  // the line shows on the next frame
        }
        clears_ = clears;
        ReadyGameLayer* ready = game->getReadyGameLayer();
        bool sign = ready != nullptr && ready->isVisible() && ready->getSign() != nullptr &&
                    ready->getSign()->isVisible();
        if (sign && !signShown_) {
            request("ReadyGameLayer-sign", kSignSettle);
        }
        signShown_ = sign;
    }
    // The backend keeps one capture for the next drawn frame: at most one
    // request per frame, the others wait for the following frames.
    bool capturedThisFrame = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        it->delay -= dt;
        if (it->delay > 0 || capturedThisFrame) {
            ++it;
            continue;
        }
        capturedThisFrame = true;
        if (!capture_) {
            if (!warned_) {
                engine::log("mivogame: no offscreen renderer here; screenshots are not saved");
                warned_ = true;
            }
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%03d-", ++taken_);
            std::string path = folder_ + "/" + number + it->name + ".png";
            capture_(path);
        }
        it = pending_.erase(it);
    }
}
