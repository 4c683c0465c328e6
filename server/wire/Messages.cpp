/*
 * Serializes profiles, match results, friend lists and fight events into the messages sent to
 * clients. Each builder starts a writer with its tag, appends fields in a fixed order and takes
 * the bytes out; lists whose length can vary are preceded by their count. Fields carry no names,
 * so swapping two put calls changes the message's meaning without any compile error.
 */
#include "server/wire/Messages.h"

#include "server/wire/Tags.h"
#include "server/wire/WireWriter.h"

namespace mivo::server::msg {
namespace {

// Each call makes a fresh writer holding just the tag, so builders share nothing and can be called
// in any order.
WireWriter start(std::string_view tagText) {
    WireWriter writer;
    writer.putText(tagText);
    return writer;
}

// The seven ints shared by result() and battleResult(), appended to the caller's writer after its
// tag. A change here alters both messages.
void putResult(WireWriter& writer, const MatchResult& r) {
    writer.putInt(r.won ? 1 : 0)
        .putInt(r.level)
        .putInt(r.currentExp)
        .putInt(r.sumExp)
        .putInt(r.nubi)
        .putInt(r.gainedExp)
        .putInt(r.gainedNubi);
}

}  // namespace

std::string ok() {
    return start(tag::kOk).take();
}

// The uid is left out: two texts, then four ints.
std::string userInfo(const Profile& p) {
    return start(tag::kGetUserInfo)
        .putText(p.name)
        .putText(p.headUrl)
        .putInt(p.level)
        .putInt(p.currentExp)
        .putInt(p.sumExp)
        .putInt(p.nubi)
        .take();
}

// The same four ints that end userInfo(), in the same order, without the texts.
std::string refreshInfo(const Profile& p) {
    return start(tag::kRefreshInfo)
        .putInt(p.level)
        .putInt(p.currentExp)
        .putInt(p.sumExp)
        .putInt(p.nubi)
        .take();
}

std::string refreshBean(int32_t nubi) {
    return start(tag::kRefreshBean).putInt(nubi).take();
}

// Describes the opponent, then the pairing: `concern` goes out as 1 or 0, and the opponent's
// experience and nubi are not sent.
std::string randomPlayer(const Profile& opponent, bool concern, int32_t difficulty,
                         const Percentages& percentages) {
    WireWriter writer = start(tag::kRandomPlayer);
    writer.putInt(opponent.uid)
        .putText(opponent.name)
        .putText(opponent.headUrl)
        .putInt(opponent.level)
        .putInt(concern ? 1 : 0)
        .putInt(difficulty);
    // No count goes before these: Percentages is an array of exactly seven, so the message's field
    // count is fixed.
    for (int32_t percent : percentages) {
        writer.putInt(percent);
    }
    return writer.take();
}

// The count comes first, so cards 4 and 9 give 2, 4, 9; an empty list still sends its 0.
std::string niangCard(const std::vector<int32_t>& cardNumbers) {
    WireWriter writer = start(tag::kNiangCard);
    writer.putInt(static_cast<int32_t>(cardNumbers.size()));
    for (int32_t card : cardNumbers) {
        writer.putInt(card);
    }
    return writer.take();
}

// The count is of pairs, not of ints: {3, 2} and {7, 1} give 2, then 3, 2, 7, 1. Pairs go out in
// the order given; nothing is sorted here, so the caller supplies the ascending order.
std::string cardCopies(const std::vector<std::pair<int32_t, int32_t>>& cardAndCopies) {
    WireWriter writer = start(tag::kCardCopies);
    writer.putInt(static_cast<int32_t>(cardAndCopies.size()));
    for (const auto& [card, copies] : cardAndCopies) {
        writer.putInt(card).putInt(copies);
    }
    return writer.take();
}

std::string result(const MatchResult& r) {
    WireWriter writer = start(tag::kResult);
    putResult(writer, r);
    return writer.take();
}

// Differs from result() by its tag alone.
std::string battleResult(const MatchResult& r) {
    WireWriter writer = start(tag::kBattleResult);
    putResult(writer, r);
    return writer.take();
}

// All three ints are written even when `got` is false, which keeps the layout the same for both
// outcomes.
std::string extractCard(bool got, int32_t cardNumber, int32_t gatherNumber) {
    return start(tag::kExtractCard)
        .putInt(got ? 1 : 0)
        .putInt(cardNumber)
        .putInt(gatherNumber)
        .take();
}

std::string queryOnline(int32_t count) {
    return start(tag::kQueryOnline).putInt(count).take();
}

// Five fields per entry after the count; the rest of the profile (experience and nubi) is not
// sent, so callers need not fill it for this message.
std::string friends(const std::vector<FriendEntry>& entries) {
    WireWriter writer = start(tag::kFriends);
    writer.putInt(static_cast<int32_t>(entries.size()));
    for (const FriendEntry& e : entries) {
        writer.putInt(e.profile.uid)
            .putText(e.profile.name)
            .putText(e.profile.headUrl)
            .putInt(e.profile.level)
            .putInt(e.onlineState);
    }
    return writer.take();
}

// Two ints per change after the count, in the order given.
std::string friendOnline(const std::vector<OnlineChange>& changes) {
    WireWriter writer = start(tag::kFriendOnline);
    writer.putInt(static_cast<int32_t>(changes.size()));
    for (const OnlineChange& c : changes) {
        writer.putInt(c.uid).putInt(c.onlineState);
    }
    return writer.take();
}

std::string fightApply(const Profile& p) {
    return start(tag::kFightApply)
        .putInt(p.uid)
        .putText(p.name)
        .putText(p.headUrl)
        .putInt(p.level)
        .take();
}

std::string fightApplyWait() {
    return start(tag::kFightApplyWait).take();
}

std::string fightUnAgree(int32_t refusingUid) {
    return start(tag::kFightUnAgree).putInt(refusingUid).take();
}

// Unlike fightUnAgree() it carries a reason after the uid, as the enum's number: NoAnswer goes out
// as 3.
std::string fightRefused(int32_t inviteeUid, FightRefusal reason) {
    return start(tag::kFightRefused).putInt(inviteeUid).putInt(static_cast<int32_t>(reason)).take();
}

std::string fightWithdrawn(int32_t inviterUid) {
    return start(tag::kFightWithdrawn).putInt(inviterUid).take();
}

std::string fightBegin(int32_t difficulty, int32_t roomId, int32_t opponentUid) {
    return start(tag::kFightBegin).putInt(difficulty).putInt(roomId).putInt(opponentUid).take();
}

std::string gameStart() {
    return start(tag::kGameStart).take();
}

// Each uid is followed directly by its own count, so the numbers stay paired whichever player is
// passed first.
std::string nowCount(int32_t uidA, int32_t countA, int32_t uidB, int32_t countB) {
    return start(tag::kNowCount).putInt(uidA).putInt(countA).putInt(uidB).putInt(countB).take();
}

std::string gameOver2() {
    return start(tag::kGameOver2).take();
}

// Same fields as fightApply() under another tag; a field added to one is not added to the other.
std::string fightApplyInGame(const Profile& p) {
    return start(tag::kFightApplyInGame)
        .putInt(p.uid)
        .putText(p.name)
        .putText(p.headUrl)
        .putInt(p.level)
        .take();
}

std::string fightBeginInGame(int32_t difficulty, int32_t roomId, int32_t opponentUid) {
    return start(tag::kFightBeginInGame)
        .putInt(difficulty)
        .putInt(roomId)
        .putInt(opponentUid)
        .take();
}

std::string quitToMenu(int32_t leaverUid) {
    return start(tag::kQuitToMenu).putInt(leaverUid).take();
}

std::string roomTimeOut(int32_t roomId) {
    return start(tag::kRoomTimeOut).putInt(roomId).take();
}

std::string addLightBean() {
    return start(tag::kAddLightBean).take();
}

std::string reconnectPk(int32_t code) {
    return start(tag::kReconnectPk).putInt(code).take();
}

}  // namespace mivo::server::msg
