#pragma once
// QYGameInviterAlertLayer: the alert the inviting player sees after pressing
// a friend's invite button: the friend, the countdown, and a sign that reads
// waiting (0), agreed (1) or refused (-1).
//
// Owned by the friends list (one instance, shown and hidden many times);
// every hide resets it to waiting, a full bar and 10 seconds. A friend's
// answer shows its sign and hides the alert shortly after
// (hideAlertWithDelay); after a background stay an answered alert hides at
// once.
//
// Main thread only.

#include "friends/QYInvitationAlertLayer.h"

namespace engine {
class Sprite;
}

class QYGameInviterAlertLayer : public QYInvitationAlertLayer {
  public:
    static constexpr int kSignWaiting = 0;
    static constexpr int kSignAgreed = 1;
    static constexpr int kSignRefused = -1;
    static constexpr const char* kTimerCountDown = "DF_AGAL_SCHEDULE_CountDownTime";
    static constexpr const char* kTimerRefuseToHide = "DF_AGAL_SCHEDULE_RefuseToHide";

    static QYGameInviterAlertLayer* create();

    /// hideAlert once, `delay` seconds from now (a pending one is replaced).
    void hideAlertWithDelay(float delay);
    /// Applies the sign's pictures; the current state changes nothing.
    void setupSignState(int state);
    int getSignState() const { return signState_; }
    /// The friend passed to the last showAlertWithUserInfo.
    int getFriendUid() const { return getShownUid(); }

    engine::Sprite* getSign() const { return sign_; }
    engine::Sprite* getHint() const { return hint_; }

  protected:
    QYGameInviterAlertLayer();
    bool initUI() override;
    void willShowUser() override { setupSignState(kSignWaiting); }
    void resetOwnState() override;
    bool stopForCountdownRestart() override;

  private:
    engine::Sprite* sign_ = nullptr;
    engine::Sprite* hint_ = nullptr;
    // None of the three states, so that the first setupSignState applies.
    int signState_ = kSignWaiting - 100;
};
