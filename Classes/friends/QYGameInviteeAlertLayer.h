#pragma once
// QYGameInviteeAlertLayer: the alert a player sees in the lobby when a
// friend invites them: the inviting friend, the countdown, and the agree and
// refuse buttons.
//
// One alert per invitation (makeInviteeAlert), never shown twice: when it
// has hidden — answered or timed out — its disappear callback removes it
// from its parent, which destroys it. At most one is shown on a parent at a
// time: the owner refuses the invitations that come meanwhile
// (shownAlertOn), so a flood of invitations costs a refusal each, not an
// alert each. A press of agree or refuse reports
// (agreed, inviter's uid) to the operation callback once, then hides; a
// countdown that runs out hides without reporting. An inviter who withdraws
// ("<#FIGHT_WITHDRAWN#>", the account messages) closes the alert: it reads
// "withdrawn" for a second, without its buttons, then hides unanswered.
//
// Main thread only.

#include <functional>

#include "friends/QYInvitationAlertLayer.h"

namespace engine {
class Button;
class Node;
class Sprite;
}  // namespace engine

class QYGameInviteeAlertLayer : public QYInvitationAlertLayer {
  public:
    using OperationCallback = std::function<void(bool agreed, int uid)>;

    static constexpr int kZOrder = 9900;
    static constexpr const char* kTimerCountDown = "DF_AGAL_invitee_SCHEDULE_CountDownTime";
    static constexpr const char* kTimerWithdrawnToHide = "DF_AGAL_invitee_SCHEDULE_WithdrawnToHide";
    static constexpr float kWithdrawnSeconds = 1.0f;

    static QYGameInviteeAlertLayer* create();
    /// Creates an alert for `inviter` on `parent` (z-order 9900), reporting
    /// the answer to `operation`, and shows it. The alert removes itself
    /// once hidden. Null (logged) when it cannot be built or `parent` or
    /// `inviter` is null.
    static QYGameInviteeAlertLayer* makeInviteeAlert(engine::Node* parent, QYUserInfoModel* inviter,
                                                     const OperationCallback& operation);

    /// The invitee alert shown on `parent`, or null.
    static QYGameInviteeAlertLayer* shownAlertOn(engine::Node* parent);
    /// The owner refused an invitation while this alert was shown: logged
    /// once per alert, counted, and the count logged when it goes.
    void noteInvitationRefused();
    int getRefusedWhileShown() const { return refusedWhileShown_; }

    void setupOperationCallback(const OperationCallback& callback) {
        operationCallback_ = callback;
    }
    /// The inviting player's uid.
    int getInviterUid() const { return getShownUid(); }

    /// Main thread: the inviter `uid` withdrew; nothing for another inviter
    /// or an answered alert.
    void receiveWithdrawnObserverFunc(int uid);
    bool isWithdrawn() const { return withdrawn_; }

    engine::Button* getAgreeButton() const { return agreeButton_; }
    engine::Button* getRefuseButton() const { return refuseButton_; }
    engine::Sprite* getInviteText() const { return inviteText_; }

  protected:
    QYGameInviteeAlertLayer();
    bool initUI() override;
    void registerOwnNotifications() override;

  private:
    void answer(bool agreed);

    engine::Button* agreeButton_ = nullptr;
    engine::Button* refuseButton_ = nullptr;
    engine::Sprite* inviteText_ = nullptr;  // optional in the layout
    OperationCallback operationCallback_;
    bool answered_ = false;
    bool withdrawn_ = false;
    int refusedWhileShown_ = 0;
};
