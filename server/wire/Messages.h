#pragma once
// Builders for every message the server sends, one function per tag, each
// returning the exact bytes. Pure functions; any thread may call them.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mivo::server::msg {

/// What the client shows of a player.
struct Profile {
    int32_t uid = 0;
    std::string name;
    std::string headUrl;
    int32_t level = 1;
    int32_t currentExp = 0;
    int32_t sumExp = 0;
    int32_t nubi = 0;
};

struct FriendEntry {
    Profile profile;
    int32_t onlineState = 0;  // 0 offline, 1 online, 2 in a fight
};

struct OnlineChange {
    int32_t uid = 0;
    int32_t onlineState = 0;
};

/// The verdict of a match and the player's state after it.
struct MatchResult {
    bool won = false;
    int32_t level = 1;
    int32_t currentExp = 0;
    int32_t sumExp = 0;
    int32_t nubi = 0;
    int32_t gainedExp = 0;
    int32_t gainedNubi = 0;
};

using Percentages = std::array<int32_t, 7>;

std::string ok();
std::string userInfo(const Profile& profile);
std::string refreshInfo(const Profile& profile);
std::string refreshBean(int32_t nubi);
std::string randomPlayer(const Profile& opponent, bool concern, int32_t difficulty,
                         const Percentages& percentages);
std::string niangCard(const std::vector<int32_t>& cardNumbers);
/// Each owned card's number and copies, ascending by card.
std::string cardCopies(const std::vector<std::pair<int32_t, int32_t>>& cardAndCopies);
std::string result(const MatchResult& result);
std::string battleResult(const MatchResult& result);
std::string extractCard(bool got, int32_t cardNumber, int32_t gatherNumber);
std::string queryOnline(int32_t count);
std::string friends(const std::vector<FriendEntry>& entries);
std::string friendOnline(const std::vector<OnlineChange>& changes);
std::string fightApply(const Profile& inviter);
std::string fightApplyWait();
std::string fightUnAgree(int32_t refusingUid);
/// Why an invitation came to nothing ("<#FIGHT_REFUSED#>"), for announced
/// inviters in place of fightUnAgree.
enum class FightRefusal : int32_t {
    ByFriend = 1,
    NotReachable = 2,
    NoAnswer = 3,
    CoolingDown = 4,
    TooMany = 5,
};
std::string fightRefused(int32_t inviteeUid, FightRefusal reason);
std::string fightWithdrawn(int32_t inviterUid);
std::string fightBegin(int32_t difficulty, int32_t roomId, int32_t opponentUid);
std::string gameStart();
std::string nowCount(int32_t uidA, int32_t countA, int32_t uidB, int32_t countB);
std::string gameOver2();
std::string fightApplyInGame(const Profile& requester);
std::string fightBeginInGame(int32_t difficulty, int32_t roomId, int32_t opponentUid);
std::string quitToMenu(int32_t leaverUid);
std::string roomTimeOut(int32_t roomId);
std::string addLightBean();
std::string reconnectPk(int32_t code);

}  // namespace mivo::server::msg
