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
#include "engine/ui/Text.h"
#include "match/GameScene.h"
#include "match/ReadyGameLayer.h"
#include "overlays/QYBaseLayer.h"

namespace {

constexpr int kOverlayZOrder = 9900;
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
    // An alert is a dimming picture holding its box; a toast is a picture.
    auto pictureStem = [](engine::Node* n) -> std::string {
        auto* sprite = dynamic_cast<engine::Sprite*>(n);
        if (sprite == nullptr || sprite->getTexture() == nullptr) {
            return {};
        }
        // Appended, not "-" + …: GCC 12 at -O3 misreports the latter
        // (-Wrestrict).
        std::string suffix("-");
        suffix.append(stem(sprite->getTexture()->getKey()));
        return suffix;
    };
    // A toast of written words is its ground holding a text.
    const bool toast = node->getChildren().empty() ||
                       dynamic_cast<engine::Text*>(node->getChildren().front()) != nullptr;
    std::string name(toast ? "toast" : "alert");
    name.append(pictureStem(toast ? node : node->getChildren().front()));
    return name;
}

void ScreenshotWatcher::request(const std::string& name, float delay) {
    pending_.push_back(Pending{name, delay});
}

void ScreenshotWatcher::watchOverlays(engine::Scene* scene) {
    std::map<const engine::Node*, bool> now;
    for (engine::Node* child : scene->getChildren()) {
        bool overlay = dynamic_cast<QYBaseLayer*>(child) != nullptr ||
                       child->getLocalZOrder() >= kOverlayZOrder;
        if (!overlay) {
            continue;
        }
        bool visible = child->isVisible();
        auto before = shown_.find(child);
        bool wasVisible = before != shown_.end() && before->second;
        // A layer created hidden by its scene is seen hidden first; an alert
        // or toast is new and visible at once.
        bool isNew = before == shown_.end();
        if (visible && !wasVisible && (!isNew || child->getLocalZOrder() >= kOverlayZOrder)) {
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
            bool overlay = dynamic_cast<QYBaseLayer*>(child) != nullptr ||
                           child->getLocalZOrder() >= kOverlayZOrder;
            if (overlay && child->isVisible()) {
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
