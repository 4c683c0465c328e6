/*
 * Plays the friend side of the lobby frame by frame, either answering invitation alerts or
 * inviting one friend, by presses and drags through hands_. lobbyStep counts the single pause
 * lobby_.wait down and then runs answerStep and inviteStep as the plan asks; both test and refill
 * that pause. Inviting moves lobby_.invite from opening the list through waiting and invited to an
 * answer, and from there back to waiting. enterLobby has to come before the first step in a new
 * lobby, because lobby_ remembers an alert of the old one.
 */
#include "app/session/AutoPlayerFriends.h"

#include <algorithm>
#include <string>

#include "app/session/Hands.h"
#include "engine/core/Log.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/NodeSearch.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "friends/QYGameFriendCellNode.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "shell/StartGameScene.h"

namespace {

constexpr float kLookAtTheList = 1.0f;

std::string line(const char* event, int uid) {
    return std::string(event) + " " + std::to_string(uid);
}

}  // namespace

AutoPlayerFriends::AutoPlayerFriends(const FriendPlan& plan, const Hands& hands)
    : plan_(plan), hands_(hands) {}

void AutoPlayerFriends::enterLobby() {
    // Drops the remembered alert too, so a new alert at the same address is not taken for one
    // already answered. refused_ and invitations_ carry on.
    lobby_ = {};
}

void AutoPlayerFriends::leaveLobbyForFight() {
    // If watchAnswer saw the sign, the state is already Agreed, so the line is printed once either
    // way.
    if (lobby_.invite == Invite::Invited) {
        // The start overtook the agreed sign.
        hands_.print(line("agreed", plan_.inviteUid));
    }
    invitations_ = 0;
    lobby_.invite = Invite::Closed;
}

void AutoPlayerFriends::lobbyStep(StartGameScene& lobby, float dt) {
    lobby_.wait -= dt;
    // 0 is a real plan, accept everything, so only a negative value skips answering.
    if (plan_.refuseFirst >= 0) {
        answerStep(lobby);
    }
    if (plan_.inviteUid > 0) {
        inviteStep(lobby);
    }
}

void AutoPlayerFriends::giveUp(StartGameScene& lobby, int status) {
    exitStatus_ = status;
    lobby_.invite = Invite::Done;
    QYGameFriendsListLayer* list = lobby.getFriendsListLayer();
    if (list != nullptr && list->isVisible()) {
        hands_.press(engine::findVisibleNamed(list, "btn_back"));
    }
    leave_ = true;
}

// --- inviting -------------------------------------------------------------------

void AutoPlayerFriends::inviteStep(StartGameScene& lobby) {
    QYGameFriendsListLayer* list = lobby.getFriendsListLayer();
    if (list == nullptr || lobby_.invite == Invite::Done || lobby_.invite == Invite::Agreed) {
        return;
    }
    // Whatever state is left here, a hidden list is opened again and the search for the friend
    // starts over. A failed press leaves wait alone and is tried again next frame.
    if (!list->isVisible()) {
        if (lobby_.wait <= 0 && hands_.press(engine::findVisibleNamed(&lobby, "btn_friends"))) {
            lobby_.invite = Invite::ListOpen;
            lobby_.wait = kLookAtTheList;
        }
        return;
    }
    switch (lobby_.invite) {
        case Invite::Closed:
        case Invite::ListOpen:
            // Reached once per opening; the time allowed for the friend to come online counts from
            // here.
            hands_.print("friends " + std::to_string(list->getCells().size()));
            lobby_.invite = Invite::Waiting;
            lobby_.waitingSince = std::chrono::steady_clock::now();
            return;
        case Invite::Waiting:
            waitForOnline(lobby);
            return;
        case Invite::Invited:
            watchAnswer(lobby);
            return;
        case Invite::Answered:
            if (list->getInviterAlert()->isVisible()) {
                return;  // its dimming takes every touch until it has gone
            }
            // Tested after an answer, not before a press: answers one and two lead back to
            // Waiting, the third finds 3 >= 3 and leaves without the re-invite pause.
            if (invitations_ >= kMaxInvitations) {
                engine::log("autoplay: %d invitations without a fight; leaving", invitations_);
                giveUp(lobby, 0);
            } else if (lobby_.wait <= 0) {
                lobby_.invite = Invite::Waiting;
                lobby_.waitingSince = std::chrono::steady_clock::now();
            }
            return;
        case Invite::Agreed:
        case Invite::Done:
            return;
    }
}

void AutoPlayerFriends::waitForOnline(StartGameScene& lobby) {
    QYGameFriendsListLayer* list = lobby.getFriendsListLayer();
    for (const auto& cell : list->getCells()) {
        if (cell->getFriendId() != plan_.inviteUid ||
            cell->getOnlineState() != QYGameFriendCellNode::kOnline) {
            continue;
        }
        // Returning skips the deadline below, so a friend already online is not reported offline
        // during a pause; the breaks further down do go on to it.
        if (lobby_.wait > 0) {
            return;  // a moment
        }
        engine::Button* invite = cell->getYueButton();
        if (!scrollIntoView(*list, invite)) {
            break;  // the list moves; the wait still counts
        }
        if (!hands_.press(invite)) {
            break;  // not reachable yet
        }
        ++invitations_;
        hands_.print(line("invite", plan_.inviteUid));
        lobby_.invite = Invite::Invited;
        // The alert may need some frames to appear; a flag left from the previous invitation would
        // make the hidden alert read as unanswered at once.
        lobby_.sawAlert = false;
        return;
    }
    // Real seconds, not the dt of the steps, so a sped-up game clock does not shorten the wait.
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lobby_.waitingSince)
            .count();
    if (waited > kOnlineWaitSeconds) {
        hands_.print(line("offline", plan_.inviteUid));
        giveUp(lobby, 1);
    }
}

bool AutoPlayerFriends::scrollIntoView(QYGameFriendsListLayer& list, engine::Node* button) {
    engine::ListView* view = list.getListView();
    const engine::Size size = view->getContentSize();
    const engine::Vec2 low = view->convertToWorldSpace(engine::Vec2(0, 0));
    const engine::Vec2 high = view->convertToWorldSpace(engine::Vec2(size.width, size.height));
    const engine::Vec2 at = Hands::centreOf(button);
    // Inside the view with a margin: a tap there reaches the button.
    constexpr float kMargin = 20.0f;
    if (at.y >= low.y + kMargin && at.y <= high.y - kMargin) {
        return true;
    }
    // As a finger would: drag the list from its middle towards where the
    // row is, at most most of the view's height at a time.
    const engine::Vec2 middle((low.x + high.x) / 2, (low.y + high.y) / 2);
    // Edges 100 and 500 give middle 300 and reach 180: a row at 50 asks for 250, is held to 180
    // and would come to 230, inside the margins. The view must be at least 40 high, or clamp gets
    // crossed bounds.
    const float reach = (high.y - low.y) / 2 - kMargin;
    const float dy = std::clamp(middle.y - at.y, -reach, reach);
    hands_.drag(middle, engine::Vec2(0, dy));
    lobby_.wait = kScrollSettle;
    return false;
}

void AutoPlayerFriends::watchAnswer(StartGameScene& lobby) {
    QYGameInviterAlertLayer* alert = lobby.getFriendsListLayer()->getInviterAlert();
    const bool shown = alert->isVisible();
    // Remembered across frames: a hidden alert means it ran out only if it was seen before.
    lobby_.sawAlert = lobby_.sawAlert || shown;
    const int sign = alert->getSignState();
    if (shown && sign == QYGameInviterAlertLayer::kSignAgreed) {
        hands_.print(line("agreed", plan_.inviteUid));
        lobby_.invite = Invite::Agreed;
        return;
    }
    // No answer: the server said so (the account messages) or the alert ran
    // out; any other sign is a refusal (refused, not reachable, try later).
    const bool unanswered =
        (shown && sign == QYGameInviterAlertLayer::kSignNoAnswer) || (lobby_.sawAlert && !shown);
    // Refusal is what remains, so a sign value added later would count as one too.
    const bool refused = shown && !unanswered && sign != QYGameInviterAlertLayer::kSignWaiting;
    if (!unanswered && !refused) {
        return;
    }
    hands_.print(line(unanswered ? "unanswered" : "refused", plan_.inviteUid));
    lobby_.invite = Invite::Answered;
    lobby_.wait = kReinviteDelay;
}

// --- answering --------------------------------------------------------------------

QYGameInviteeAlertLayer* AutoPlayerFriends::newestInvitation(StartGameScene& lobby) {
    QYGameInviteeAlertLayer* newest = nullptr;
    for (engine::Node* child : lobby.getChildren()) {
        auto* alert = dynamic_cast<QYGameInviteeAlertLayer*>(child);
        // An alert playing its hide timeline is still visible but on its way out, so it must not
        // be picked.
        if (alert != nullptr && alert->isVisible() && !alert->getHideTimeline()->isPlaying()) {
            newest = alert;  // later children are drawn on top
        }
    }
    return newest;
}

void AutoPlayerFriends::answerStep(StartGameScene& lobby) {
    QYGameInviteeAlertLayer* alert = newestInvitation(lobby);
    if (alert == nullptr) {
        lobby_.answering = nullptr;
        return;
    }
    const int uid = alert->getInviterUid();
    if (alert != lobby_.answering) {
        lobby_.answering = alert;
        lobby_.answered = false;
        hands_.print(line("invited", uid));
        lobby_.wait = hands_.pace(1.0f, 2.0f);  // reading who it is
        return;
    }
    if (lobby_.answered || lobby_.wait > 0) {
        return;
    }
    // Counts over the whole run: with refuseFirst 2, refused_ is 0, then 1, and the third
    // invitation finds 2 < 2 false and is accepted.
    const bool refuse = refused_ < plan_.refuseFirst;
    if (!hands_.press(refuse ? alert->getRefuseButton() : alert->getAgreeButton())) {
        return;
    }
    lobby_.answered = true;
    refused_ += refuse ? 1 : 0;
    hands_.print(line(refuse ? "refuse" : "accept", uid));
}
