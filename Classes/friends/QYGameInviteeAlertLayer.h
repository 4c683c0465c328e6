#pragma once
// QYGameInviteeAlertLayer: the alert a player sees in the lobby when a
// friend invites them: the inviting friend, the countdown, and the agree and
// refuse buttons.
//
// One alert per invitation (makeInviteeAlert), never shown twice: when it
// has hidden — answered or timed out — its disappear callback removes it
// from its parent, which destroys it. A press of agree or refuse reports
// (agreed, inviter's uid) to the operation callback once, then hides; a
// countdown that runs out hides without reporting.
//
// Main thread only.

#include <functional>

#include "friends/QYInvitationAlertLayer.h"

namespace engine {
class Button;
class Node;
}  // namespace engine

class QYGameInviteeAlertLayer : public QYInvitationAlertLayer {
  public:
    using OperationCallback = std::function<void(bool agreed, int uid)>;

    static constexpr int kZOrder = 9900;
    static constexpr const char* kTimerCountDown = "DF_AGAL_invitee_SCHEDULE_CountDownTime";

    static QYGameInviteeAlertLayer* create();
    /// Creates an alert for `inviter` on `parent` (z-order 9900), reporting
    /// the answer to `operation`, and shows it. The alert removes itself
    /// once hidden. Null (logged) when it cannot be built or `parent` or
    /// `inviter` is null.
    static QYGameInviteeAlertLayer* makeInviteeAlert(engine::Node* parent, QYUserInfoModel* inviter,
                                                     const OperationCallback& operation);

    void setupOperationCallback(const OperationCallback& callback) {
        operationCallback_ = callback;
    }
    /// The inviting player's uid.
    int getInviterUid() const { return getShownUid(); }
    /// The invitation ended without an answer (withdrawn, or the friendship
    /// ended): the alert hides and its buttons send nothing any more.
    void withdraw();

    engine::Button* getAgreeButton() const { return agreeButton_; }
    engine::Button* getRefuseButton() const { return refuseButton_; }

  protected:
    QYGameInviteeAlertLayer();
    bool initUI() override;

  private:
    void answer(bool agreed);

    engine::Button* agreeButton_ = nullptr;
    engine::Button* refuseButton_ = nullptr;
    OperationCallback operationCallback_;
    bool answered_ = false;
};
