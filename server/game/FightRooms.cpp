/*
 * Runs friend fights from opening to rematch or time-out. A room starts as Waiting, turns to
 * Playing once both players are ready, and to Over in finish(), which a full board or a quit
 * calls. rooms_ holds the rooms by id and roomOfUid_ the room each player is in, so the two have
 * to change together. Clears that come faster than minClear_ are kept as pending until creditDue()
 * counts them. Players owned by another process are paid through the presence relay instead of the
 * local accounts.
 */
#include "server/game/FightRooms.h"

#include <vector>

#include "server/core/Logger.h"
#include "server/game/AccountClaims.h"
#include "server/game/Accounts.h"
#include "server/game/Matchmaker.h"
#include "server/game/Presence.h"
#include "server/game/Progression.h"
#include "server/wire/Messages.h"

namespace mivo::server {

FightRoom* FightRooms::roomOf(int32_t uid) {
    const auto found = roomOfUid_.find(uid);
    if (found == roomOfUid_.end()) {
        return nullptr;
    }
    // The lookup goes by uid first, so a player who left a finished room gets null here although
    // the room still lists it.
    const auto room = rooms_.find(found->second);
    return room == rooms_.end() ? nullptr : &room->second;
}

void FightRooms::moved(int32_t uid, const std::string& process) {
    // The process name is kept only during a room because finish() is its reader: it goes along
    // with the reward to say who took the account.
    if (isInRoom(uid)) {
        movedTo_[uid] = process;
    }
}

bool FightRooms::paysHere(int32_t uid) const {
    // Online here it is held (a broker out of reach leaves it unclaimed,
    // and its player here is still the only one).
    return claims_ == nullptr || presence_.isOnline(uid) || claims_->owns(uid);
}

// Call this only once the uid is out of roomOfUid_, since let() means that no room here holds the
// player. An online player keeps its claim, which its connection still needs.
void FightRooms::released(int32_t uid) {
    movedTo_.erase(uid);
    if (claims_ != nullptr && !presence_.isOnline(uid) && claims_->owns(uid)) {
        claims_->let(uid);
    }
}

void FightRooms::tellHeld(const FightRoom& room, int32_t uid, bool held) {
    // Does nothing without a relay or for a player who is not elsewhere, so callers need not ask
    // first.
    if (RemotePlayers* relay = presence_.relay(); relay != nullptr && presence_.isElsewhere(uid)) {
        const RoomPlayer* other = room.players[0].uid == uid ? &room.players[1] : &room.players[0];
        relay->roomHeld(uid, other->uid, held, room.state == RoomState::Over);
    }
}

void FightRooms::announce(int32_t roomId, bool lives) {
    if (RemotePlayers* relay = presence_.relay()) {
        relay->roomLives(roomId, lives);
    }
}

FightRoom* FightRooms::startRoom(int32_t uidA, int32_t uidB, int32_t difficulty, SteadyTime now) {
    const int32_t id = accounts_.store().nextRoomId();
    // The id is fetched before any state changes, so a refusal leaves nothing to undo.
    if (id == 0) {
        log_.line("fight %d vs %d not opened: no room id from the database", uidA, uidB);
        return nullptr;
    }
    FightRoom room;
    room.id = id;
    room.difficulty = difficulty;
    room.players[0].uid = uidA;
    room.players[1].uid = uidB;
    room.lastProgress = now;
    // This and the two lines below overwrite what the maps held, so neither player may still be in
    // another room; agreeRematch() erases the old entries first. Both maps are filled before
    // anyone is told, so whoever reacts already finds the room.
    FightRoom& stored = rooms_[id] = room;
    roomOfUid_[uidA] = id;
    roomOfUid_[uidB] = id;
    announce(id, true);
    tellHeld(stored, uidA, true);
    tellHeld(stored, uidB, true);
    presence_.refresh(uidA);
    presence_.refresh(uidB);
    return &stored;
}

bool FightRooms::open(int32_t inviter, int32_t invitee, SteadyTime now,
                      std::optional<int32_t> inviteeLevel) {
    const Account* a = accounts_.find(inviter);
    // A level handed in replaces the invitee's account, which is then not looked up at all.
    const Account* b = inviteeLevel ? nullptr : accounts_.find(invitee);
    if (a == nullptr || (b == nullptr && !inviteeLevel)) {
        return false;
    }
    const int32_t levelB = b != nullptr ? b->row.level : *inviteeLevel;
    // The average of the two levels rounds down: 4 and 7 give 5.
    const int32_t difficulty = difficultyForLevel((a->row.level + levelB) / 2, random_);
    FightRoom* room = startRoom(inviter, invitee, difficulty, now);
    if (room == nullptr) {
        return false;
    }
    presence_.sendTo(inviter, msg::fightBegin(difficulty, room->id, invitee));
    presence_.sendTo(invitee, msg::fightBegin(difficulty, room->id, inviter));
    log_.line("fight room %d opened: %d vs %d, difficulty %d", room->id, inviter, invitee,
              difficulty);
    return true;
}

void FightRooms::deliverStart(FightRoom& room, RoomPlayer& player) {
    (void)room;
    // The flag is set only when the message could go out. rejoin(), returnToGame() and a late
    // ready() can so make up for a start the player missed.
    if (presence_.isReachable(player.uid)) {
        presence_.sendTo(player.uid, msg::gameStart());
        player.startDelivered = true;
    }
}

// With onlyUid 0 both players still in the room are told, otherwise just that one. The message
// carries totals, not steps, so a single one brings a player who was away up to date.
void FightRooms::sendCounts(FightRoom& room, int32_t onlyUid) {
    const RoomPlayer& a = room.players[0];
    const RoomPlayer& b = room.players[1];
    const std::string counts = msg::nowCount(a.uid, a.count, b.uid, b.count);
    for (const RoomPlayer& p : room.players) {
        if (!p.left && (onlyUid == 0 || p.uid == onlyUid)) {
            presence_.sendTo(p.uid, counts);
        }
    }
}

void FightRooms::ready(int32_t uid, SteadyTime now) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr) {
        log_.line("ready from uid %d ignored: not in a fight room", uid);
        return;
    }
    RoomPlayer* player = room->player(uid);
    if (room->state == RoomState::Playing) {
        // Only a scene waiting for the start says ready in a running fight:
        // one that rejoined while the start was on its way, or one made
        // afresh for the rejoin (a reloaded page), which never saw it.
        deliverStart(*room, *player);
        return;
    }
    if (room->state != RoomState::Waiting) {
        return;
    }
    // Saying ready twice only restarts the time-out clock; the fight begins with the call that
    // finds both flags set.
    player->ready = true;
    room->lastProgress = now;
    if (!room->players[0].ready || !room->players[1].ready) {
        return;
    }
    room->state = RoomState::Playing;
    for (RoomPlayer& p : room->players) {
        p.count = 0;
        p.pending = 0;
        // The pace counts from the start, so the first clear waits too: with minClear_ at 500 ms,
        // a clear after 200 ms is held until 500.
        p.lastCredit = now;
        deliverStart(*room, p);
    }
    log_.line("fight room %d started", room->id);
}

void FightRooms::addPoint(int32_t uid, SteadyTime now) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr || room->state != RoomState::Playing) {
        return;  // a clear that arrives after the end counts for nothing
    }
    RoomPlayer* player = room->player(uid);
    // Held-back clears count towards the board, or a client could queue more than the 35 pairs
    // there are. With 30 credited and 5 pending, the next clear is ignored.
    if (player->count + player->pending >= kPairsPerBoard) {
        return;
    }
    room->lastProgress = now;
    // A clear is credited at once only when none is waiting, as it would otherwise overtake those
    // held back. A minClear_ of zero turns the pacing off.
    if (minClear_.count() == 0 || (player->pending == 0 && now - player->lastCredit >= minClear_)) {
        credit(*room, *player, now);
        return;
    }
    // Faster than anyone can clear: counted when the pace allows. Never
    // dropped, as the client sends each clear once and its board must reach
    // the last pair.
    ++player->pending;
    pacedRooms_.insert(room->id);
}

// The time given may lie in the past: creditDue() passes the moment the clear fell due, so that
// the next one is spaced from there and a late call does not slow the player down. The 35th clear
// ends the fight, after both have seen the final counts.
void FightRooms::credit(FightRoom& room, RoomPlayer& player, SteadyTime at) {
    ++player.count;
    player.lastCredit = at;
    sendCounts(room, 0);
    if (player.count == kPairsPerBoard) {
        finish(room, player.uid, "cleared", true, at);
    }
}

// Finds the earliest moment at which creditDue() has something to do, or nothing when no clear is
// waiting.
std::optional<SteadyTime> FightRooms::nextCreditDue() const {
    std::optional<SteadyTime> due;
    for (int32_t id : pacedRooms_) {
        const auto found = rooms_.find(id);
        if (found == rooms_.end()) {
            continue;
        }
        for (const RoomPlayer& p : found->second.players) {
            if (p.pending > 0 && (!due || p.lastCredit + minClear_ < *due)) {
                due = p.lastCredit + minClear_;
            }
        }
    }
    return due;
}

void FightRooms::creditDue(SteadyTime now) {
    for (auto it = pacedRooms_.begin(); it != pacedRooms_.end();) {
        const auto found = rooms_.find(*it);
        bool holding = false;
        if (found != rooms_.end()) {
            FightRoom& room = found->second;
            for (RoomPlayer& p : room.players) {
                // One late call may credit several clears. With a pace of 500 ms, the last credit
                // at 1000 and three pending, a call at 2100 credits those due at 1500 and 2000 and
                // leaves one for 2500. The state is tested on every round because credit() can end
                // the fight.
                while (room.state == RoomState::Playing && p.pending > 0 &&
                       p.lastCredit + minClear_ <= now) {
                    --p.pending;
                    room.lastProgress = now;
                    credit(room, p, p.lastCredit + minClear_);
                }
                // A room stays in the set only while its fight runs and a clear is waiting;
                // addPoint() puts it back when needed.
                holding = holding || (room.state == RoomState::Playing && p.pending > 0);
            }
        }
        it = holding ? std::next(it) : pacedRooms_.erase(it);
    }
}

// Ends the fight in three steps: work out the new rows on copies, write them with the fight record
// in one transaction, then let memory take them and send the results. The room itself stays, for a
// rematch or until it is closed. The order matters: rows taken before the commit would show
// rewards that a refusing database never stored.
void FightRooms::finish(FightRoom& room, int32_t winner, const char* ending, bool pays,
                        SteadyTime now) {
    room.state = RoomState::Over;
    room.lastProgress = now;
    for (RoomPlayer& p : room.players) {
        p.pending = 0;  // the other's held-back clears come too late
    }

    struct Outcome {
        Account* account = nullptr;
        AccountRow row;
        Reward reward;
    };
    std::vector<Outcome> outcomes;
    struct Remote {
        int32_t uid;
        std::string owner;  // the claim that took it from here; empty: none seen
    };
    std::vector<Remote> remote;  // players another process owns: it pays them
    std::vector<bool> here;
    for (const RoomPlayer& p : room.players) {
        // Each player is either paid here or listed for its owner. Without a relay there is nobody
        // to hand the reward to, so it is written here in any case.
        here.push_back(paysHere(p.uid) || presence_.relay() == nullptr);
        if (!here.back()) {
            const auto moved = movedTo_.find(p.uid);
            remote.push_back({p.uid, moved != movedTo_.end() ? moved->second : std::string()});
        }
    }
    Store::Transaction tx(accounts_.store());
    bool saved = tx.ok();
    for (std::size_t k = 0; k < room.players.size(); ++k) {
        const RoomPlayer& p = room.players[k];
        Outcome o;
        // A copy of another process's player's account may linger here;
        // only its owner writes it.
        if (!here[k]) {
            continue;
        }
        // The pointer is kept until after the commit. A second find() may grow the cache, but that
        // does not move accounts, and nothing trims it in between.
        o.account = accounts_.find(p.uid);
        if (o.account == nullptr) {
            continue;
        }
        o.row = o.account->row;
        // An ending that pays nothing still gathers the account, because the result message shows
        // its level and balance.
        if (pays) {
            o.reward = friendFightReward(p.uid == winner);
            addExperience(o.row.level, o.row.currentExp, o.reward.exp);
            o.row.nubi = addSaturated(o.row.nubi, o.reward.nubi);
            saved = saved && accounts_.store().updateAccount(o.row);
        }
        outcomes.push_back(o);
    }
    FightRecord record{room.id,
                       room.players[0].uid,
                       room.players[1].uid,
                       room.players[0].count,
                       room.players[1].count,
                       winner,
                       ending};
    // The chain stops at the first failure: after a refused row, neither the record nor the commit
    // is tried.
    saved = saved && accounts_.store().recordFight(record) && tx.commit();
    if (!saved) {
        log_.line("fight room %d: rewards not saved, the database refused", room.id);
    }

    for (Outcome& o : outcomes) {
        // After a refusal the player still gets a result, with the old level and balance and
        // nothing gained, so the client is not left waiting for the end.
        if (saved) {
            o.account->row = o.row;
        } else {
            o.reward = {};
        }
        const AccountRow& row = o.account->row;
        msg::MatchResult result{o.account->row.uid == winner,
                                row.level,
                                row.currentExp,
                                experienceForLevel(row.level),
                                row.nubi,
                                o.reward.exp,
                                o.reward.nubi};
        presence_.sendTo(row.uid, msg::battleResult(result));
    }
    if (RemotePlayers* relay = presence_.relay()) {
        for (const Remote& r : remote) {
            // Sent after the local commit and as zero when that failed, so that a fight is not
            // paid on one process and refused on the other.
            const Reward reward = pays && saved ? friendFightReward(r.uid == winner) : Reward{};
            relay->reward(r.uid, r.uid == winner, reward.exp, reward.nubi, r.owner);
        }
    }
    for (RoomPlayer& p : room.players) {
        p.ready = false;
        p.wantsRematch = false;
        p.startDelivered = false;
    }
    log_.line("fight room %d over (%s): %d has %d, %d has %d, winner %d", room.id, ending,
              room.players[0].uid, room.players[0].count, room.players[1].uid,
              room.players[1].count, winner);
}

void FightRooms::quit(int32_t uid, SteadyTime now) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr) {
        log_.line("quit from uid %d ignored: not in a fight room", uid);
        return;
    }
    if (room->state == RoomState::Over) {
        leaveFinished(*room, uid);
        return;
    }
    const int32_t roomId = room->id;
    // other() cannot be null here: roomOfUid_ leads a uid only to a room that lists it. The other
    // methods that start from roomOf() rely on this too.
    const int32_t otherUid = room->other(uid)->uid;
    presence_.sendTo(otherUid, msg::gameOver2());
    log_.line("uid %d quit fight room %d", uid, roomId);
    // Only a running fight has a result; a room still waiting closes without one. Counts of 3 and
    // 2 together reach the five clears that make a quit pay, 3 and 1 do not.
    if (room->state == RoomState::Playing) {
        // Quitting at once cannot be a way to hand a friend a win.
        const bool played = room->players[0].count + room->players[1].count >= kClearsForAPaidQuit;
        if (!played) {
            log_.line("fight room %d quit after %d clears: no rewards", roomId,
                      room->players[0].count + room->players[1].count);
        }
        finish(*room, otherUid, "quit", played, now);
    }
    // Closing has to come last: finish() needs the room, and also the movedTo_ entries, which
    // close() drops through released().
    close(roomId);
}

// Holds the checks that asking and agreeing share, and returns the room only when its fight is
// over and the named opponent can still be reached. A missing friend is answered with a message,
// while a request that does not fit the room is only logged.
FightRoom* FightRooms::rematchRoom(int32_t uid, int32_t opponentUid, const char* what) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr) {
        // The room has gone (time-out, the friend quit): tell the asker that
        // the friend is no longer there.
        presence_.sendTo(uid, msg::quitToMenu(opponentUid));
        return nullptr;
    }
    RoomPlayer* other = room->other(uid);
    if (room->state != RoomState::Over || other->uid != opponentUid) {
        log_.line("rematch %s from uid %d for %d ignored (room %d %s)", what, uid, opponentUid,
                  room->id, roomStateName(room->state));
        return nullptr;
    }
    if (other->left || !presence_.isReachable(other->uid)) {
        presence_.sendTo(uid, msg::quitToMenu(other->uid));
        return nullptr;
    }
    return room;
}

void FightRooms::askRematch(int32_t uid, int32_t opponentUid, SteadyTime now,
                            const std::optional<msg::Profile>& shown) {
    FightRoom* room = rematchRoom(uid, opponentUid, "request");
    if (room == nullptr) {
        return;
    }
    RoomPlayer* other = room->other(uid);
    room->player(uid)->wantsRematch = true;
    // Asking restarts the time-out, which gives the friend the full time to answer.
    room->lastProgress = now;
    // A profile handed in is shown as it is, without a look at the asker's account.
    if (shown) {
        presence_.sendTo(other->uid, msg::fightApplyInGame(*shown));
    } else if (const Account* asker = accounts_.find(uid)) {
        presence_.sendTo(other->uid, msg::fightApplyInGame(accounts_.profile(*asker)));
    }
}

void FightRooms::agreeRematch(int32_t uid, int32_t opponentUid, SteadyTime now) {
    FightRoom* room = rematchRoom(uid, opponentUid, "agreement");
    if (room == nullptr) {
        return;
    }
    // The other player must have asked first, so one client alone cannot open a new fight.
    if (!room->other(uid)->wantsRematch) {
        log_.line("rematch agreement from uid %d ignored: %d has not asked", uid, opponentUid);
        return;
    }
    // These are copied out because the erase below destroys the room.
    const int32_t oldId = room->id;
    const int32_t difficulty = room->difficulty;
    const int32_t first = room->players[0].uid;
    const int32_t second = room->players[1].uid;
    // The old room goes without a presence refresh: both stay in a fight.
    rooms_.erase(oldId);
    announce(oldId, false);
    roomOfUid_.erase(first);
    roomOfUid_.erase(second);
    FightRoom* next = startRoom(first, second, difficulty, now);
    // The old room is already gone and both players are now in none, so the steps close() would
    // have taken for them are made up for here.
    if (next == nullptr) {
        presence_.refresh(first);
        presence_.refresh(second);
        accounts_.mayBeIdle(first);
        accounts_.mayBeIdle(second);
        released(first);
        released(second);
        return;
    }
    presence_.sendTo(first, msg::fightBeginInGame(difficulty, next->id, second));
    presence_.sendTo(second, msg::fightBeginInGame(difficulty, next->id, first));
    log_.line("fight room %d rematch opened as room %d", oldId, next->id);
}

void FightRooms::quitToMenu(int32_t uid, int32_t opponentUid, SteadyTime now) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr) {
        return;
    }
    // A wrong opponent is only logged, as the player's own room decides what is left.
    if (room->other(uid)->uid != opponentUid) {
        log_.line("uid %d leaves room %d naming %d, not its opponent", uid, room->id, opponentUid);
    }
    if (room->state == RoomState::Over) {
        leaveFinished(*room, uid);
    } else {
        quit(uid, now);
    }
}

void FightRooms::leaveFinished(FightRoom& room, int32_t uid) {
    RoomPlayer* player = room.player(uid);
    RoomPlayer* other = room.other(uid);
    player->left = true;
    player->wantsRematch = false;
    // The entry goes before released() and refresh(), so that neither still finds the player in
    // the room.
    roomOfUid_.erase(uid);
    released(uid);
    tellHeld(room, uid, false);
    log_.line("uid %d left fight room %d", uid, room.id);
    // The room outlives the first to leave, so that the friend's rematch request or rejoin still
    // gets a fitting answer. close() destroys `room`, so nothing after it may use the reference;
    // the refresh below needs only the uid.
    if (other->left) {
        close(room.id);
    } else {
        presence_.sendTo(other->uid, msg::quitToMenu(uid));
    }
    presence_.refresh(uid);
}

RejoinCode FightRooms::rejoin(int32_t uid, int32_t roomId) {
    // This answer also stands for a room that has gone and for a uid that was never in it.
    RejoinCode code = RejoinCode::FightOver;
    const auto found = rooms_.find(roomId);
    FightRoom* room = found == rooms_.end() ? nullptr : &found->second;
    RoomPlayer* player = room == nullptr ? nullptr : room->player(uid);
    if (player != nullptr) {
        RoomPlayer* other = room->other(uid);
        // Whether the friend is there matters only once the fight is over. A waiting or running
        // room goes on without it, since the friend may rejoin as well.
        const bool friendGone = other->left || !presence_.isReachable(other->uid);
        if (room->state == RoomState::Over) {
            code = friendGone ? RejoinCode::FriendGone : RejoinCode::FightOver;
        } else if (!player->left) {
            code = RejoinCode::GoesOn;
        }
        // A player who left the finished room is still listed in it, so the lookup by uid decides
        // whether the room holds it.
        if (roomOf(uid) == room) {
            // Back on another process than before, or on its own after a
            // lost connection: that process learns where the room is before
            // it hears the answer.
            tellHeld(*room, uid, true);
        }
    }
    presence_.sendTo(uid, msg::reconnectPk(static_cast<int32_t>(code)));
    log_.line("uid %d rejoins fight room %d: code %d", uid, roomId, static_cast<int32_t>(code));
    // The answer goes out first, then a start that was missed, then the counts, which belong to a
    // fight already begun.
    if (code == RejoinCode::GoesOn && room->state == RoomState::Playing) {
        if (!player->startDelivered) {
            deliverStart(*room, *player);
        }
        sendCounts(*room, uid);
    }
    return code;
}

void FightRooms::returnToGame(int32_t uid, int32_t roomId) {
    FightRoom* room = roomOf(uid);
    // A room id from an earlier fight is ignored, so an old scene cannot draw the start or counts
    // of the current one.
    if (room == nullptr || room->id != roomId || room->state != RoomState::Playing) {
        return;
    }
    RoomPlayer* player = room->player(uid);
    if (!player->startDelivered) {
        deliverStart(*room, *player);
    }
    sendCounts(*room, uid);
}

void FightRooms::leaveForLobby(int32_t uid, SteadyTime now) {
    FightRoom* room = roomOf(uid);
    if (room == nullptr) {
        return;
    }
    log_.line("uid %d is back in the lobby, leaving fight room %d", uid, room->id);
    // Being back in the lobby during a fight is treated as a quit: the friend wins, and is paid if
    // enough was cleared.
    if (room->state == RoomState::Over) {
        leaveFinished(*room, uid);
    } else {
        quit(uid, now);
    }
}

void FightRooms::disconnected(int32_t uid, SteadyTime now) {
    (void)now;
    // The player stays in its room, running or finished: a rejoin can then
    // go on with the fight, or tell whether the friend is still there. The
    // friend learns of the lost connection from its online state, and an
    // abandoned room ends with the room time-out.
    if (FightRoom* room = roomOf(uid)) {
        log_.line("uid %d lost its connection in fight room %d (%s)", uid, room->id,
                  roomStateName(room->state));
    }
}

void FightRooms::retell(int32_t uid) {
    RemotePlayers* relay = presence_.relay();
    FightRoom* room = roomOf(uid);
    if (relay != nullptr && room != nullptr && presence_.isElsewhere(uid)) {
        relay->roomStillHeld(uid, room->other(uid)->uid, room->state == RoomState::Over);
    }
}

void FightRooms::sweep(SteadyTime now) {
    // Runs before the time-out test because a credited clear counts as progress and keeps its room
    // alive.
    creditDue(now);  // also forgets paced rooms that have gone
    std::vector<int32_t> expired;
    for (const auto& [id, room] : rooms_) {
        if (now - room.lastProgress >= roomTimeout_) {
            // Ids are collected first, as close() erases from rooms_ and would upset a loop over
            // it.
            expired.push_back(id);
        }
    }
    for (int32_t id : expired) {
        FightRoom& room = rooms_.at(id);
        for (const RoomPlayer& p : room.players) {
            if (!p.left) {
                presence_.sendTo(p.uid, msg::roomTimeOut(id));
            }
        }
        log_.line("fight room %d timed out (%s, %d has %d, %d has %d)", id,
                  roomStateName(room.state), room.players[0].uid, room.players[0].count,
                  room.players[1].uid, room.players[1].count);
        // A timed-out fight skips finish(), so it pays nobody and leaves no record.
        close(id);
    }
}

void FightRooms::close(int32_t roomId) {
    const auto found = rooms_.find(roomId);
    if (found == rooms_.end()) {
        return;
    }
    std::vector<int32_t> uids;
    for (const RoomPlayer& p : found->second.players) {
        const auto member = roomOfUid_.find(p.uid);
        // A player who left earlier may be in a newer room by now; that entry belongs to the other
        // room and must stay.
        if (member != roomOfUid_.end() && member->second == roomId) {
            roomOfUid_.erase(member);
            tellHeld(found->second, p.uid, false);
        }
        uids.push_back(p.uid);
    }
    // tellHeld() reads the room, so the erase comes after it, and the uids were copied for the
    // steps below.
    rooms_.erase(found);
    announce(roomId, false);
    for (int32_t uid : uids) {
        presence_.refresh(uid);
        accounts_.mayBeIdle(uid);  // an offline player's account is idle now
        // A player already in another room keeps its claim and its movedTo_ entry, which the end
        // of that fight needs for the reward.
        if (!isInRoom(uid)) {
            released(uid);
        }
    }
}

}  // namespace mivo::server
