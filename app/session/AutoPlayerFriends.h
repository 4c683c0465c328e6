#pragma once
// AutoPlayerFriends: the built-in player's side of friend fights in the
// lobby — inviting a friend (--invite UID) or answering friends'
// invitations (--accept, --refuse N). It acts through touches only, as the
// rest of the player does, and prints one line per event:
//
//   friends <rows>       the friends list shows, with that many rows
//   invite <uid>         the invite button of that friend was pressed
//   agreed <uid>         the friend accepted: the fight starts
//   refused <uid>        the friend refused
//   unanswered <uid>     the invitation's countdown ran out
//   offline <uid>        the friend was not online within 60 s (exit 1)
//   invited <uid>        an invitation from that player arrived
//   accept <uid>         ... and was accepted
//   refuse <uid>         ... and was refused
//
// Inviting: the player opens the friends list and waits (real time, as the
// list refreshes) until the friend's row shows online, scrolls the list by
// dragging until the row is in view, then presses its invite button. After a refusal or no answer
// it invites again 2 s later, three invitations at most; then it leaves the game.
//
// Answering: the player waits in the lobby; each invitation is refused while
// fewer than N were refused (--refuse N), otherwise accepted (--accept
// accepts every one).
//
// Main thread only.

#include <chrono>

#include "app/session/AutoplayPlan.h"

namespace engine {
class Node;
}  // namespace engine
class Hands;
class QYGameFriendsListLayer;
class QYGameInviteeAlertLayer;
class StartGameScene;

class AutoPlayerFriends {
  public:
    static constexpr int kMaxInvitations = 3;
    static constexpr double kOnlineWaitSeconds = 60.0;
    static constexpr float kReinviteDelay = 2.0f;
    /// Game seconds a drag of the list is given to come to rest.
    static constexpr float kScrollSettle = 0.5f;

    AutoPlayerFriends(const FriendPlan& plan, const Hands& hands);

    /// The plan asks for anything in the lobby (the player then presses no
    /// match button).
    bool active() const {
        return plan_.inviteUid > 0 || plan_.inviteAdded || plan_.refuseFirst >= 0;
    }
    /// --invite added: the friend --add-friend added (0: none yet).
    void setAddedUid(int uid) {
        if (plan_.inviteAdded && plan_.inviteUid <= 0) {
            plan_.inviteUid = uid;
        }
    }
    /// A new lobby shows.
    void enterLobby();
    /// The lobby gives way to a friend fight.
    void leaveLobbyForFight();
    /// One lobby frame of `dt` game seconds.
    void lobbyStep(StartGameScene& lobby, float dt);
    /// The player should leave the game now (the lobby's back button).
    bool wantsToLeave() const { return leave_; }
    /// 1 after `offline <uid>`, else 0.
    int exitStatus() const { return exitStatus_; }

  private:
    enum class Invite { Closed, ListOpen, Waiting, Invited, Answered, Agreed, Done };

    void inviteStep(StartGameScene& lobby);
    void waitForOnline(StartGameScene& lobby);
    void watchAnswer(StartGameScene& lobby);
    /// True when `button` is inside the list's view; otherwise drags the
    /// list towards it and returns false.
    bool scrollIntoView(QYGameFriendsListLayer& list, engine::Node* button);
    void answerStep(StartGameScene& lobby);
    void giveUp(StartGameScene& lobby, int status);
    static QYGameInviteeAlertLayer* newestInvitation(StartGameScene& lobby);

    FriendPlan plan_;
    const Hands& hands_;

    // Once per run.
    bool leave_ = false;
    int exitStatus_ = 0;
    int refused_ = 0;
    // Since the last fight.
    int invitations_ = 0;
    // Per lobby.
    struct Lobby {
        float wait = 0;
        Invite invite = Invite::Closed;
        bool sawAlert = false;
        std::chrono::steady_clock::time_point waitingSince;
        const QYGameInviteeAlertLayer* answering = nullptr;  // identity only
        bool answered = false;
    } lobby_;
};
