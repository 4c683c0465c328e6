#pragma once
// ScreenshotWatcher: `--screenshot-dir`. Saves a PNG each time a scene or an
// overlay appears, once it has settled (its pop-in or entrance has played),
// plus one of the first link line of each match, one of the ready-go overlay
// while its "ready" sign shows, and one of the card draw early in its reveal
// (its settled shot waits for the reveal's end). Files are numbered in the
// order taken: "003-MatchSuccessLayer.png", "007-alert-qyalert_box_disconnect.png".
//
// An overlay is a direct child of the running scene that is an overlay
// layer (QYBaseLayer) turning visible, or an alert (QYAlertUtil::alertOf,
// named by its box picture), an invitation or a toast (QYToastUtil's z-order)
// added on top.
//
// The capture itself is the backend's (a function that saves the next
// drawn frame); without one nothing is saved and that is logged once.
// Main thread only (update runs as a Director frame stage).

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {
class Node;
class Scene;
}  // namespace engine

class ScreenshotWatcher {
  public:
    using Capture = std::function<bool(const std::string& path)>;

    ScreenshotWatcher(std::string folder, Capture capture);

    void update(float dt);
    int shotsTaken() const { return taken_; }

  private:
    struct Pending {
        std::string name;
        float delay;
    };

    void watchOverlays(engine::Scene* scene);
    void request(const std::string& name, float delay);
    static std::string nameOf(engine::Node* node);
    static bool isOverlay(engine::Node* child);
    static bool isAddedOnTop(engine::Node* child);

    std::string folder_;
    Capture capture_;
    const engine::Scene* scene_ = nullptr;
    std::map<const engine::Node*, bool> shown_;
    std::vector<Pending> pending_;
    int clears_ = 0;
    bool signShown_ = false;
    int taken_ = 0;
    bool warned_ = false;
};
