#pragma once
// QYInvitationAlertLayer: what the two invitation alerts share — the other
// player's round head, name and level, a 10-second countdown (bar and
// seconds label), a show and a hide animation, and the correction of the
// countdown for time spent in the background. QYGameInviterAlertLayer and
// QYGameInviteeAlertLayer add their own nodes and rules on top.
//
// Life of one showing:
//   hidden --setVisible(true)--> show animation --last frame--> counting down
//   (the bar runs to 0 over the remaining seconds; the timer fires every
//   second and counts the label down; below 1 it hides) --hideAlert--> hide
//   animation --last frame--> hidden (reset to 10 s and a full bar, then the
//   disappear callback).
//
// Background: the application posts its background and foreground
// notifications on the main thread while the frame loop is stopped; the
// observers note the times at once and queue the node work for the main
// thread. The queued work reaches the alert only while it exists: an
// invitee alert whose hide animation was playing is hidden — and removed by
// its owner — by the background work, and the foreground work queued behind
// it must then do nothing.
//
// Main thread only.

#include <functional>
#include <string>

#include "engine/core/LifetimeToken.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Node;
class ProgressTimer;
class Text;
class Timeline;
}  // namespace engine
class QYImageView;
class QYUserInfoModel;

class QYInvitationAlertLayer : public QYBaseLayer {
  public:
    using DisappearCallback = std::function<void()>;

    static constexpr int kCountdownSeconds = 10;
    static constexpr const char* kShowAnimation = "showAnimation";
    static constexpr const char* kHideAnimation = "hideAnimation";

    /// Fills the head, name and level from `user` (not retained) and shows
    /// the alert. A null user is logged and ignored.
    void showAlertWithUserInfo(QYUserInfoModel* user);
    /// Plays the hide animation; on a hidden alert only setVisible(false).
    void hideAlert();
    void setupDisappearCallback(const DisappearCallback& callback) {
        disappearCallback_ = callback;
    }

    /// One tick of the countdown timer.
    void updateRemainingTime();
    /// Restarts the countdown from what remains after the background stay.
    void resetRemainingTimeAction();

    void appDidEnterBackgroundObserverFunc(engine::Ref* object);
    void appWillEnterForegroundObserverFunc(engine::Ref* object);

    // --- state, for the owners and tests ---
    int getRemainingTime() const { return remainingTime_; }
    int getEnterBackgroundTime() const { return enterBackgroundTime_; }
    /// The uid given to the last showAlertWithUserInfo (0 before).
    int getShownUid() const { return shownUid_; }
    const char* getCountDownTimerName() const { return countDownKey_; }
    engine::ProgressTimer* getProgressBar() const { return progressBar_; }
    engine::Text* getTimeText() const { return timeText_; }
    engine::Text* getNameText() const { return nameText_; }
    engine::Text* getLevelText() const { return levelText_; }
    QYImageView* getHeadImage() const { return headImage_; }
    engine::Timeline* getShowTimeline() const { return showTimeline_; }
    engine::Timeline* getHideTimeline() const { return hideTimeline_; }

  protected:
    QYInvitationAlertLayer(const char* layoutFile, const char* countDownKey);
    ~QYInvitationAlertLayer() override;

    /// initUI, then registerNotification.
    bool baseInit();
    /// Loads the layout and the shared nodes; the subclasses look up their
    /// own nodes after it (in `box()`).
    virtual bool initUI();
    void registerNotification();

    void layerWillAppear() override {}
    void layerDidAppear() override;
    void layerDidDisappear() override;

    /// Before the shared part of showAlertWithUserInfo shows the alert.
    virtual void willShowUser() {}
    /// The subclass's part of the reset after hiding (runs first).
    virtual void resetOwnState() {}
    /// Stops the subclass's timers when the countdown restarts after the
    /// background; true when the alert must hide instead of counting on.
    virtual bool stopForCountdownRestart() { return false; }
    /// The countdown ran out: the alert hides.
    virtual void countdownEnded() { hideAlert(); }
    /// After the shared observers: the subclass's own (main thread).
    virtual void registerOwnNotifications() {}

    engine::Node* box() const { return box_; }
    const char* layoutFile() const { return layoutFile_; }
    /// Main thread: the watch of the alert's lifetime, for observers that
    /// run elsewhere.
    engine::LifetimeToken::Watch lifetimeWatch() const { return alive_.watch(); }

  private:
    bool buildCountdownBar(engine::Node* progressBox);
    bool buildTimelines();
    void startCountdown();
    void scheduleCountdown(int repeats);
    void writeRemainingTime();

    const char* layoutFile_;
    const char* countDownKey_;
    engine::Node* root_ = nullptr;
    engine::Node* box_ = nullptr;
    engine::Text* nameText_ = nullptr;
    engine::Text* levelText_ = nullptr;
    engine::Text* timeText_ = nullptr;
    engine::ProgressTimer* progressBar_ = nullptr;
    QYImageView* headImage_ = nullptr;
    engine::Timeline* showTimeline_ = nullptr;
    engine::Timeline* hideTimeline_ = nullptr;

    int remainingTime_ = kCountdownSeconds;
    int enterBackgroundTime_ = 0;  // whole seconds; 0 = none recorded
    int backgroundSeconds_ = 0;
    int shownUid_ = 0;
    DisappearCallback disappearCallback_;
    // Work queued for the main thread runs only while the alert exists.
    engine::LifetimeToken alive_;
};
