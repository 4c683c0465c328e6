/*
 * Defines the process-wide match state and its reset, which locks so that scoped readers never see
 * it half done.
 */
#include "data/QYPlayerData.h"

#include "data/QYDataAccess.h"

std::atomic<int> QYPlayerData::onLienNumber{1};
std::atomic<bool> QYPlayerData::isResponseInviterNotification{true};
std::atomic<int> QYPlayerData::difficultyLevel{6};
std::array<std::atomic<int>, 7> QYPlayerData::systemAIDifficulty{85, 65, 55, 40, 60, 75, 85};
std::atomic<bool> QYPlayerData::isFirstStartGameActivity{true};
// Set by dynamic initialisation: another source file's static initialiser may run earlier and
// still find it null.
QYUserInfoModel* const QYPlayerData::opponentInfo = QYUserInfoModel::createHeldForever();
std::atomic<int> QYPlayerData::roomIdOfPK{0};
std::atomic<int> QYPlayerData::leftCleanCountOfPKGame{0};
std::atomic<int> QYPlayerData::rightCleanCountOfPKGame{0};
std::atomic<bool> QYPlayerData::isReadyOfFriendFightGame{false};
std::atomic<bool> QYPlayerData::isNotifyResetScene{false};

// The values repeat the initialisers above by hand, so change both together. Unscoped readers can
// still see a partial reset.
void QYPlayerData::resetPlayerData() {
    QYDataAccess access;
    difficultyLevel = 6;
    leftCleanCountOfPKGame = 0;
    rightCleanCountOfPKGame = 0;
    roomIdOfPK = 0;
    isResponseInviterNotification = true;
    isReadyOfFriendFightGame = false;
    // Resets the record in place, so pointers to it stay valid.
    opponentInfo->resetModel();
}
