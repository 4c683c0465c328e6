#pragma once
// AutoplayPlan: what the built-in player is asked to do, as the command
// line (GameOptions) says it; the player and its parts read it as it is.
// Each part's plan is a struct of its own, so a new option lands in the one
// part that acts on it.
//
// Values only; any thread may copy them.

#include <string>

/// Friend fights: what the player does beyond playing the board
/// (AutoPlayerFight).
struct FightPlan {
    int rematch = 0;     ///< --rematch: rematches to ask for or accept
    int quitAfter = 0;   ///< --quit-after: own clears, then back and confirm (0 never)
    int stallAfter = 0;  ///< --stall-after: own clears, then no more touches (0 never)
    double backgroundAt =
        -1.0;  ///< --background-at: game seconds after the board shows (< 0 never)
    double backgroundFor = 0.0;  ///< --background-for: real seconds in the background
};

/// Friend fights from the lobby (AutoPlayerFriends).
struct FriendPlan {
    int inviteUid = 0;         ///< --invite: the friend to invite; 0 none
    int refuseFirst = -1;      ///< --accept 0, --refuse N; -1 invitations are left alone
    bool inviteAdded = false;  ///< --invite added: the friend --add-friend added
};

/// The account lines and actions (AccountLines); --use-link works without
/// --autoplay too.
struct AccountPlan {
    std::string useLink;         ///< --use-link: link this device with the code first
    bool linkCode = false;       ///< --link-code: show a code, wait until used or expired
    bool printAccount = false;   ///< --print-account: "account [new] <uid>" after login
    bool signOutOthers = false;  ///< --sign-out-others: after login
    std::string addFriend;       ///< --add-friend: a friend's code, added after login
    int removeFriend = 0;        ///< --remove-friend: that friend's uid, after login
    bool any() const {
        return !useLink.empty() || linkCode || printAccount || signOutOthers ||
               !addFriend.empty() || removeFriend > 0;
    }
};

struct AutoplayPlan {
    bool on = false;          ///< --autoplay
    int matches = 0;          ///< --matches; 0: no limit (fights count)
    double pace = 0;          ///< --pace: mean seconds between pairs; 0: the player's own
    bool explore = false;     ///< --explore: also open the exit alert and share once
    bool visitCards = false;  ///< --visit-cards: the card collection before the first match
    FightPlan fight;
    FriendPlan friends;
    /// The lobby is held (no match button): --link-code waits there.
    bool holdLobby = false;
};
