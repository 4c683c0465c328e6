#pragma once
// QYPlayerData: the current match and its opponent, for the whole process.
//
// Thread rule (see QYDataAccess.h): every member is atomic, so one read or
// write is safe anywhere; readers that need several members to agree (both
// fight counts, the seven opponent parameters) copy them inside a
// QYDataAccess scope, as the dispatcher writes them inside one.

#include <array>
#include <atomic>

#include "data/QYUserInfoModel.h"

class QYPlayerData {
  public:
    /// Players online, as last reported by the server.
    static std::atomic<int> onLienNumber;
    /// Incoming fight invitations are shown (false while a random match or
    /// an own invitation is pending).
    static std::atomic<bool> isResponseInviterNotification;
    /// Difficulty (icon count) of the next match.
    static std::atomic<int> difficultyLevel;
    /// The simulated opponent's parameters.
    static std::array<std::atomic<int>, 7> systemAIDifficulty;
    /// The Java side has not yet reported a login.
    static std::atomic<bool> isFirstStartGameActivity;
    /// The opponent of the coming or running match: created during static
    /// initialisation, never replaced, never released.
    static QYUserInfoModel* const opponentInfo;
    static std::atomic<int> roomIdOfPK;
    /// Pairs cleared in the friend fight by the local player (left) and the
    /// opponent (right), as counted by the server.
    static std::atomic<int> leftCleanCountOfPKGame;
    static std::atomic<int> rightCleanCountOfPKGame;
    /// "<#GAME_START#>" arrived.
    static std::atomic<bool> isReadyOfFriendFightGame;
    /// The lobby is rebuilt when the application next comes to the foreground.
    static std::atomic<bool> isNotifyResetScene;

    /// Any thread: the match members back to their initial values and the
    /// opponent's record reset. onLienNumber, systemAIDifficulty,
    /// isFirstStartGameActivity and isNotifyResetScene keep their values.
    static void resetPlayerData();
};
