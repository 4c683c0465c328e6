#pragma once
// QYGameInviterAlertLayer: the alert the inviting player sees after pressing
// a friend's invite button: the friend, the countdown, and a sign that reads
// waiting (0), agreed (1) or refused (-1) — and, where the server speaks the
// account messages, not reachable (2), no answer (3) or try later (4), with
// a cancel button under the waiting alert that withdraws the invitation.
//
// Owned by the friends list (one instance, shown and hidden many times);
// every hide resets it to waiting, a full bar and 10 seconds. A friend's
// answer shows its sign and hides the alert shortly after
// (hideAlertWithDelay); after a background stay an answered alert hides at
// once. With the account messages a countdown that runs out shows "no
// answer" for a second before the alert hides.
//
// Main thread only.

#include "friends/QYInvitationAlertLayer.h"

#include <functional>

namespace engine {
class Button;
class Sprite;
}  // namespace engine

class QYGameInviterAlertLayer : public QYInvitationAlertLayer {
  public:
    static constexpr int kSignWaiting = 0;
    static constexpr int kSignAgreed = 1;
    static constexpr int kSignRefused = -1;
    static constexpr int kSignUnreachable = 2;
    static constexpr int kSignNoAnswer = 3;
    static constexpr int kSignTryLater = 4;
    /// Seconds an answer other than agreement stays on the sign.
    static constexpr float kAnswerSeconds = 1.0f;
    using CancelCallback = std::function<void(int friendUid)>;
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
    /// Whether the server speaks the account messages for the next showing:
    /// the cancel button while waiting, "no answer" when the time runs out.
    void setupExtendedAnswers(bool on);
    /// The cancel button's press, with the friend's uid (the alert hides).
    void setupCancelCallback(const CancelCallback& callback) { cancelCallback_ = callback; }
    /// The answer's sign, then the hide kAnswerSeconds later.
    void showAnswer(int state);

    engine::Sprite* getSign() const { return sign_; }
    engine::Sprite* getHint() const { return hint_; }
    engine::Button* getCancelButton() const { return cancelButton_; }

  protected:
    QYGameInviterAlertLayer();
    bool initUI() override;
    void willShowUser() override { setupSignState(kSignWaiting); }
    void resetOwnState() override;
    bool stopForCountdownRestart() override;
    void countdownEnded() override;

  private:
    void cancel();

    engine::Sprite* sign_ = nullptr;
    engine::Sprite* hint_ = nullptr;
    engine::Button* cancelButton_ = nullptr;  // optional in the layout
    bool extendedAnswers_ = false;
    CancelCallback cancelCallback_;
    // None of the three states, so that the first setupSignState applies.
    int signState_ = kSignWaiting - 100;
};
