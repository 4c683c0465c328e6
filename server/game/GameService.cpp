/*
 * Takes requests from local connections and from players on other processes through the login to
 * invitations, matches, draws and friend fights. In handle, logins_ may hold a request first, then
 * a login still waiting queues it, and the handler table needs a logged-in uid. A login goes from
 * connect through claim, account read and new-account count, as far as it needs them, to
 * completeLogin, after which goOn replays the queue. Answers that arrive later find their login by
 * connection id, because the connection may have closed. Rooms here, rooms elsewhere and random
 * matches together make a player busy.
 */
#include "server/game/GameService.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/CardDraw.h"
#include "server/game/Follows.h"
#include "server/game/Peer.h"
#include "server/game/Progression.h"
#include "server/game/RemotePeer.h"
#include "server/game/Seeder.h"
#include "server/game/SkillRating.h"
#include "server/store/Store.h"
#include "server/wire/AccountMessages.h"
#include "server/wire/Messages.h"

namespace mivo::server {
namespace {

std::chrono::milliseconds toMillis(double seconds) {
    // Rounds to the nearest millisecond instead of cutting off: 2.5 s gives 2500 ms, 0.0006 s
    // gives 1 ms and 0.0004 s gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

uint64_t initialSeed(const ServerOptions& options) {
    // A configured seed repeats the same sequence of random numbers on each start.
    if (options.randomSeed) {
        return *options.randomSeed;
    }
    std::random_device device;
    // The first draw fills the upper 32 bits and the second the lower ones, since one draw gives
    // 32 bits at most on common platforms.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

int32_t today() {
    // Counts whole days since the start of 1970 in UTC, so the day changes at midnight UTC: second
    // 172799 is day 1, second 172800 is day 2.
    return static_cast<int32_t>(std::time(nullptr) / 86400);
}

msg::MatchResult resultOf(const AccountRow& row, bool won, Reward gained) {
    // The values are positional: first the totals from `row`, then what was gained. Callers pass
    // the row as it stands after the reward, or an empty reward to report unchanged totals.
    return {won,      row.level,  row.currentExp, experienceForLevel(row.level),
            row.nubi, gained.exp, gained.nubi};
}

}  // namespace

// rooms_ keeps references to accounts_, presence_ and random_, so these must live as long as it
// does. The callbacks capture `this` and reach into several members, so they must not run before
// construction is done.
GameService::GameService(Store& store, Logger& log, const ServerOptions& options)
    : log_(log),
      options_(options),
      random_(initialSeed(options)),
      accounts_(store, log),
      presence_(accounts_, [this](int32_t uid) { return isBusy(uid); }),
      rooms_(accounts_, presence_, log, random_, toMillis(options.roomTimeoutSeconds),
             std::chrono::milliseconds(options.minClearMs)),
      invitationLimits_(options.invitesPerMinute, toMillis(options.refusalCooldownSeconds)),
      inviteTimeout_(toMillis(options.inviteTimeoutSeconds)),
      minMatch_(toMillis(options.minMatchSeconds)),
      limits_(options),
      logins_(accounts_, limits_, log, options,
              [this](Peer& peer, const Request& r, SteadyTime now) { handle(peer, r, now); }),
      friendCodes_(
          accounts_, presence_, logins_, log, [this](int32_t uid) { sendFriends(uid); },
          [this](int32_t a, int32_t b, SteadyTime now) { endBetween(a, b, now); }) {
    // Every player online may be in a match, a room, and the cache.
    const auto players = static_cast<std::size_t>(std::max(options.maxConnections, 0));
    // The clamps to 0 matter: a negative option cast to size_t would ask for an enormous
    // reservation.
    accounts_.reserve(players + static_cast<std::size_t>(std::max(options.accountCache, 0)));
    presence_.reserve(players);
    rooms_.reserve(players);
    randomMatches_.reserve(players);
    // A player of another process still in a room here who comes online
    // there not in a fight: its process has to learn of the room again.
    presence_.onRemoteState([this](int32_t uid, int32_t state) {
        // State 1 is online and not in a fight; invitationRefusal reads state 2 as being in one.
        if (state == 1) {
            rooms_.retell(uid);
        }
    });
}

void GameService::setPublicAddresses(const std::string& host, const std::vector<int>& ports,
                                     std::string pageAddress) {
    logins_.setAddresses(host, ports);
    friendCodes_.setPageAddress(std::move(pageAddress));
}

bool GameService::loadPool(std::string& error) {
    pool_.clear();
    for (const AccountRow& bot : accounts_.store().bots()) {
        // The pool holds only what a match is picked by. The full accounts go into the cache,
        // where trimAccounts keeps them and adds their number to its limit.
        pool_.push_back({bot.uid, bot.level});
        // In memory from the start: a match never reads its opponent.
        accounts_.adopt({bot, {}, {}});
    }
    if (pool_.empty()) {
        error = "the database holds no simulated players";
        return false;
    }
    return true;
}

bool GameService::isBusy(int32_t uid) const {
    // presence_ asks this through the callback set in the constructor. Code that changes one of
    // the three sources for a player online has to call presence_.refresh, or the state shown to
    // friends stays old.
    return rooms_.isInRoom(uid) || randomMatches_.count(uid) != 0 ||
           roomsElsewhere_.count(uid) != 0;
}

Account* GameService::accountOf(Peer& peer) {
    return accounts_.find(peer.uid());
}

void GameService::handle(Peer& peer, const Request& request, SteadyTime now) {
    // Comes first so that a heartbeat is neither queued behind a login nor a reason to close a
    // connection that has not logged in.
    if (request.kind == RequestKind::Heartbeat) {
        return;
    }
    // logins_ was given handle as its callback, so a request it keeps back can enter here again
    // later.
    if (logins_.holds(peer, request)) {
        return;
    }
    // Stands before the Connect test, so a second login sent while the first one waits is queued
    // too and judged by connect afterwards.
    if (const auto login = loginsInFlight_.find(peer.connectionId());
        login != loginsInFlight_.end()) {
        // A client sends its first requests right behind its login; more
        // than that while the database keeps the login waiting is a flood.
        constexpr std::size_t kMostWaiting = 64;
        // The queue takes 64 requests; the 65th closes the connection.
        if (login->second.waiting.size() >= kMostWaiting) {
            peer.close("more than 64 requests while its login waits for the database");
            return;
        }
        login->second.waiting.push_back(request);
        return;
    }
    if (request.kind == RequestKind::Connect) {
        connect(peer, request, now);
        return;
    }
    switch (request.kind) {
        // These kinds belong to the time before a login as well, so they are passed on ahead of
        // the uid test below.
        case RequestKind::Challenge:
        case RequestKind::Prove:
        case RequestKind::NewAccount:
        case RequestKind::UseLink:
        case RequestKind::LinkCode:
        case RequestKind::SignOutOthers:
            logins_.handle(peer, request, now);
            return;
        case RequestKind::FriendCode:
        case RequestKind::AddFriend:
        case RequestKind::RemoveFriend:
            if (peer.uid() != 0 && logins_.announced(peer)) {
                friendCodes_.handle(peer, request, now);
                return;
            }
            break;  // closed below, or as a request before the challenge
        case RequestKind::Follow:
            if (peer.uid() != 0 && logins_.announced(peer)) {
                follow(peer, request);
                return;
            }
            break;
        default:
            break;
    }
    // Uid 0 means not logged in. The handlers below rely on this test and use peer.uid() without
    // checking it.
    if (peer.uid() == 0) {
        peer.close(std::string("request ") + std::string(requestTag(request.kind)) +
                   " before the login");
        return;
    }
    // Stays null for a kind missing from the table, and such a request is then dropped without an
    // answer.
    Handler handler = nullptr;
    switch (request.kind) {
        case RequestKind::GetUserInfo:
            handler = &GameService::getUserInfo;
            break;
        case RequestKind::RefreshBean:
            handler = &GameService::refreshBean;
            break;
        case RequestKind::NiangCard:
            handler = &GameService::niangCard;
            break;
        case RequestKind::CardCopies:
            handler = &GameService::cardCopies;
            break;
        case RequestKind::Friends:
            handler = &GameService::friends;
            break;
        case RequestKind::QueryOnline:
            handler = &GameService::queryOnline;
            break;
        case RequestKind::RandomPlayer:
            handler = &GameService::randomPlayer;
            break;
        case RequestKind::Jiangli:
            handler = &GameService::jiangli;
            break;
        case RequestKind::ExtractCard:
            handler = &GameService::extractCard;
            break;
        case RequestKind::AddLightBean:
            handler = &GameService::addLightBean;
            break;
        case RequestKind::Fight:
            handler = &GameService::fight;
            break;
        case RequestKind::FightAgree:
            handler = &GameService::fightAgree;
            break;
        case RequestKind::FightUnAgree:
            handler = &GameService::fightUnAgree;
            break;
        case RequestKind::FightCancel:
            handler = &GameService::fightCancel;
            break;
        case RequestKind::ReconnectPk:
            handler = &GameService::reconnectPk;
            break;
        // These kinds share one handler because the room may be on another process, and
        // roomRequest decides that once for all of them.
        case RequestKind::ReadyToFinish:
        case RequestKind::AddPoint:
        case RequestKind::QuitGame:
        case RequestKind::FightInGame:
        case RequestKind::FightAgreeInGame:
        case RequestKind::QuitToMenu:
        case RequestKind::ReturnGame:
            handler = &GameService::roomRequest;
            break;
        // Reached by a logged-in connection that is not announced; an announced one returned from
        // the switch above.
        case RequestKind::FriendCode:
        case RequestKind::AddFriend:
        case RequestKind::RemoveFriend:
        case RequestKind::Follow:
            peer.close(std::string("request ") + std::string(requestTag(request.kind)) +
                       " before the challenge");
            return;
        default:
            break;
    }
    if (handler != nullptr) {
        (this->*handler)(peer, request, now);
    }
}

void GameService::follow(Peer& peer, const Request& r) {
    // The uid the login proved is the follower: the connection signs for it
    // as the follow API's token would, so a page never holds the prefix.
    const int32_t followee = r.args[0];
    const FollowResult result = recordFollow(accounts_.store(), log_, peer.uid(), followee);
    peer.send(msg::follow(static_cast<int32_t>(result), followee));
}

// Picks the stage at which a login starts. An account this process may not own needs a claim, a
// cached one completes at once, and otherwise it is read, directly without reads_ or in the
// background with it.
void GameService::connect(Peer& peer, const Request& r, SteadyTime now) {
    const int32_t uid = r.args[0];
    if (peer.uid() != 0) {
        // Repeating the same login is answered and changes nothing; a connection cannot switch to
        // another uid.
        if (peer.uid() == uid) {
            peer.send(msg::ok());
        } else {
            peer.close("second login as uid " + std::to_string(uid));
        }
        return;
    }
    // The lower bound also keeps out 0, which peer.uid() uses for a connection without a login.
    if (uid < 1 || uid > kLastPlayerUid) {
        peer.close("login with invalid uid " + std::to_string(uid));
        return;
    }
    if (options_.login == LoginMode::Keys && logins_.provenUid(peer) != uid) {
        // Nothing of the account goes out, and no account is made.
        peer.close("login as uid " + std::to_string(uid) + " without a proof of its key");
        return;
    }
    if (claims_ != nullptr && !presence_.isOnline(uid) && !claims_->owns(uid)) {
        // Requests that follow wait here as they do for the read. (Held
        // here for a room, the account is owned already.)
        loginsInFlight_[peer.connectionId()] = {&peer, uid, {}, {}};
        // Captures the connection id rather than the peer, which may be gone when the claim is
        // answered; accountClaimed looks the login up again.
        claims_->claim(uid, [this, uid, connection = peer.connectionId()](ClaimOutcome outcome) {
            accountClaimed(connection, uid, outcome);
        });
        return;
    }
    if (Account* account = accounts_.cached(uid)) {
        completeLogin(peer, uid, account, now);
        return;
    }
    // Without a background reader the find runs on this thread, and the login completes before
    // connect returns.
    if (reads_ == nullptr) {
        completeLogin(peer, uid, accounts_.find(uid), now);
        return;
    }
    // The entry has to exist before the read starts: accountRead drops an answer for which it
    // finds no login.
    loginsInFlight_[peer.connectionId()] = {&peer, uid, {}, {}};
    readForLogin(peer, uid);
}

void GameService::readForLogin(Peer& peer, int32_t uid) {
    reads_->read(uid, peer, [this, connection = peer.connectionId()](AccountLoad load) {
        accountRead(connection, std::move(load));
    });
}

// Goes on with a login once its claim is decided. When a read must follow, the entry stays in
// loginsInFlight_ for accountRead; otherwise it is taken out first, so that the requests goOn
// replays are handled and not queued again.
void GameService::accountClaimed(uint64_t connection, int32_t uid, ClaimOutcome outcome) {
    const auto found = loginsInFlight_.find(connection);
    if (found == loginsInFlight_.end()) {
        if (!presence_.isOnline(uid) && !rooms_.isInRoom(uid)) {
            claims_->let(uid);  // the login's connection closed meanwhile
        }
        return;
    }
    // Taken before the entry is erased, because `found` is invalid after that.
    Peer& peer = *found->second.peer;
    const bool onlineHere = presence_.isOnline(uid);
    if (outcome == ClaimOutcome::Lost) {
        loginsInFlight_.erase(found);
        // A connection of the uid that is online here still relies on the claim, so it is given
        // back only when there is none.
        if (!onlineHere) {
            claims_->let(uid);
        }
        peer.close("login as uid " + std::to_string(uid) +
                   " lost to a login of it on another process at the same time");
        return;
    }
    if (!onlineHere) {
        // Another process may have changed it since it was cached here
        // (every change of this one is durable by now).
        accounts_.reload(uid);
    }
    // An account that is in memory after the reload needs no second read.
    if (reads_ != nullptr && accounts_.cached(uid) == nullptr) {
        readForLogin(peer, uid);
        return;
    }
    LoginInFlight login = std::move(found->second);
    loginsInFlight_.erase(found);
    Account* account = accounts_.cached(uid);
    const SteadyTime now = std::chrono::steady_clock::now();
    completeLogin(peer, uid, account != nullptr ? account : accounts_.find(uid), now);
    goOn(peer, login, now);
}

// Finishes what piled up behind a login. Rewards go first, so that a profile request waiting in
// the queue already shows them.
void GameService::goOn(Peer& peer, const LoginInFlight& login, SteadyTime now) {
    for (const HeldReward& r : login.rewards) {
        // completeLogin reports nothing back; a player who is not online afterwards was refused,
        // and the rewards are dropped with one log line.
        if (!presence_.isOnline(login.uid)) {
            log_.line("reward of uid %d from another process dropped: its login did not complete",
                      login.uid);
            break;
        }
        rewardFromElsewhere(login.uid, r.won, r.exp, r.nubi);
    }
    for (const Request& request : login.waiting) {
        // An earlier request of the queue may have closed the connection, and the rest is then
        // meaningless.
        if (peer.isClosed()) {
            break;
        }
        handle(peer, request, now);
    }
}

// Gives up the uid because another process claims it. The result says whether a logged-in
// connection was closed here; ending a login that was still being counted does not make it true.
bool GameService::letGo(int32_t uid, const std::string& reason) {
    // A login of it here that holds its claim while its new account is
    // counted loses the account to the other process's claim.
    std::vector<Peer*> losing;
    for (const auto& [connection, login] : loginsInFlight_) {
        if (login.counting && login.uid == uid) {
            losing.push_back(login.peer);  // closing one erases it from the map
        }
    }
    for (Peer* login : losing) {
        login->close("login as uid " + std::to_string(uid) +
                     " lost to a login of it on another process at the same time");
    }
    Peer* peer = presence_.peerOf(uid);
    if (peer == nullptr) {
        return false;
    }
    // As for a second connection here: a client that knows it was replaced
    // does not log in again in turn.
    if (logins_.announced(*peer)) {
        peer->sendAndClose(msg::kicked(KickReason::SignedInElsewhere), reason);
    } else {
        peer->close(reason);
    }
    return true;
}

void GameService::accountRead(uint64_t connection, AccountLoad load) {
    const auto found = loginsInFlight_.find(connection);
    if (found == loginsInFlight_.end()) {
        return;
    }
    // Taken out of the map up front, which suits the paths that end or complete the login; the
    // path that has to count a new account puts it back.
    LoginInFlight login = std::move(found->second);
    loginsInFlight_.erase(found);
    Peer& peer = *login.peer;
    // An unanswered read must not pass for a missing account, or a database outage would lead on
    // to creating one.
    if (!load.answered) {
        peer.close("login as uid " + std::to_string(login.uid) +
                   " refused: the database did not answer");
        return;
    }
    // Another connection of the uid may have brought it into memory
    // meanwhile; what is in memory then is the newer.
    Account* account =
        load.account ? accounts_.adopt(std::move(*load.account)) : accounts_.cached(login.uid);
    const SteadyTime now = std::chrono::steady_clock::now();
    // Null means that neither the database nor memory has the account, so this login would make
    // it.
    if (account == nullptr) {
        // A new account counts against its address first; the login and
        // the requests behind it wait for that. Only a login that holds
        // the account's claim counts one (a lost race makes none); while
        // it waits, another process's claim ends it (letGo).
        if (claims_ != nullptr && !presence_.isOnline(login.uid) && !claims_->held(login.uid)) {
            peer.close("login as uid " + std::to_string(login.uid) +
                       " lost to a login of it on another process at the same time");
            return;
        }
        const uint64_t id = connection;
        // Set before the entry goes back: letGo ends only waiting logins that carry this mark.
        login.counting = true;
        loginsInFlight_[id] = std::move(login);
        // One count was asked for, so the answer holds one entry, read as counts[0].
        limits_.count(
            peer, {{UseLimits::Kind::NewAccount, peer.remoteAddress(), true}}, now,
            [this, id](const std::vector<UseCount>& counts) { newAccountCounted(id, counts[0]); });
        return;
    }
    completeLogin(peer, login.uid, account, now);
    goOn(peer, login, now);
}

// Resumes a new account's login after its address was counted. No entry means that the connection
// closed or letGo ended the login meanwhile.
void GameService::newAccountCounted(uint64_t connection, UseCount count) {
    const auto found = loginsInFlight_.find(connection);
    if (found == loginsInFlight_.end()) {
        return;
    }
    LoginInFlight login = std::move(found->second);
    loginsInFlight_.erase(found);
    Peer& peer = *login.peer;
    if (count == UseCount::Unanswered) {
        peer.close("login as new uid " + std::to_string(login.uid) +
                   " refused: the database did not answer");
        return;
    }
    if (count == UseCount::Full) {
        peer.close("login as new uid " + std::to_string(login.uid) +
                   " refused: " + std::to_string(options_.newAccountsPerAddress) +
                   " new accounts from " + peer.remoteAddress() + " already");
        return;
    }
    // The cached account is looked up again below rather than assumed missing. The closing `true`
    // tells completeLogin that the address is counted already, so this login is not counted twice.
    const SteadyTime now = std::chrono::steady_clock::now();
    // Another connection of the uid may have made it meanwhile.
    completeLogin(peer, login.uid, accounts_.cached(login.uid), now, true);
    goOn(peer, login, now);
}

// The last stage of every login. Each refusal closes the peer before the uid is bound, so a failed
// login leaves presence as it was. `account` is null for a uid without an account, and `counted`
// says that its address was already counted.
void GameService::completeLogin(Peer& peer, int32_t uid, Account* account, SteadyTime now,
                                bool counted) {
    // Checked again although connect asked for the claim, because another process may have taken
    // it during the wait for a read or a count.
    if (claims_ != nullptr && !presence_.isOnline(uid) && !claims_->held(uid)) {
        peer.close("login as uid " + std::to_string(uid) +
                   " lost to a login of it on another process at the same time");
        return;
    }
    // Runs before create, so an address over its limit leaves no new row behind.
    if (account == nullptr && !counted &&
        !limits_.takeHere(UseLimits::Kind::NewAccount, peer.remoteAddress(), now)) {
        peer.close("login as new uid " + std::to_string(uid) +
                   " refused: " + std::to_string(options_.newAccountsPerAddress) +
                   " new accounts from " + peer.remoteAddress() + " already");
        return;
    }
    if (account == nullptr) {
        account = accounts_.create(uid);
    }
    if (account == nullptr) {
        peer.close("no account for uid " + std::to_string(uid) + " (database refused)");
        return;
    }
    // Simulated players are ordinary rows of the same account store, so a uid alone does not tell
    // them apart.
    if (account->row.bot) {
        peer.close("login as simulated player " + std::to_string(uid));
        return;
    }
    peer.bindUid(uid);
    // bind returns the connection that held the uid until now, or null. The new one is in place
    // before the old one is closed, so peerClosed sees a replaced connection and leaves the
    // player's invitations and room alone.
    Peer* older = presence_.bind(uid, peer);
    log_.line("connection %llu logged in as uid %d",
              static_cast<unsigned long long>(peer.connectionId()), uid);
    if (older != nullptr) {
        // A client that knows it was replaced does not log in again in turn.
        const std::string reason = "replaced by connection " + std::to_string(peer.connectionId());
        if (logins_.announced(*older)) {
            older->sendAndClose(msg::kicked(KickReason::SignedInElsewhere), reason);
        } else {
            older->close(reason);
        }
    }

    peer.send(msg::ok());
    // Marks a login that has not been in the lobby yet. roomElsewhere uses the mark to tell a
    // player who can still rejoin a fight from one who has left it; without other processes nobody
    // asks.
    if (presence_.relay() != nullptr) {
        freshLogins_.insert(uid);
    }
    presence_.refresh(uid);
}

// Ends whatever the player was doing, since the request just received can come only from the
// lobby. After it isBusy no longer counts a room elsewhere or a random match for the uid.
void GameService::backInLobby(int32_t uid, SteadyTime now) {
    leaveRooms(uid, now);
    if (randomMatches_.erase(uid) != 0) {
        presence_.refresh(uid);
    }
}

// Leaves the player's friend fight, here or on another process, but not a random match;
// randomPlayer relies on that difference.
void GameService::leaveRooms(int32_t uid, SteadyTime now) {
    // From here on the player counts as having been in the lobby, so a room reported again is left
    // rather than resumed.
    freshLogins_.erase(uid);
    if (roomsElsewhere_.count(uid) != 0) {
        leaveRoomElsewhere(uid);
        presence_.refresh(uid);
    }
    rooms_.leaveForLobby(uid, now);
}

void GameService::leaveRoomElsewhere(int32_t uid) {
    const auto there = roomsElsewhere_.find(uid);
    if (there == roomsElsewhere_.end()) {
        return;
    }
    // Leaving for the lobby, as on one process: the room's process counts
    // it as quit or left.
    Request leave;
    leave.kind = RequestKind::QuitToMenu;
    // The leave request names the opponent, and the relay finds the room's process by that same
    // uid.
    leave.args[0] = there->second.other;
    if (presence_.relay() != nullptr) {
        presence_.relay()->forward(there->second.other, uid, leave);
    }
    // Dropped whether or not the relay could pass the request on, so the player is free here in
    // either case.
    roomsElsewhere_.erase(there);
}

void GameService::getUserInfo(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    // Only the lobby asks for the profile: whoever asks is back there.
    backInLobby(peer.uid(), now);
    Account* account = accountOf(peer);
    if (account == nullptr) {
        return;
    }
    peer.send(msg::userInfo(accounts_.profile(*account)));
    // The client never asks for its cards; they come with the profile.
    peer.send(msg::niangCard(account->cardNumbers()));
}

void GameService::refreshBean(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    if (Account* account = accountOf(peer)) {
        peer.send(msg::refreshBean(account->row.nubi));
    }
}

void GameService::niangCard(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    if (Account* account = accountOf(peer)) {
        peer.send(msg::niangCard(account->cardNumbers()));
    }
}

void GameService::cardCopies(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    if (Account* account = accountOf(peer)) {
        std::vector<std::pair<int32_t, int32_t>> copies;
        copies.reserve(account->cards.size());
        for (const CardCount& c : account->cards) {
            // niangCard sends the card numbers alone; this answer pairs each card with its number
            // of copies.
            copies.emplace_back(c.card, c.copies);
        }
        peer.send(msg::cardCopies(copies));
    }
}

void GameService::friends(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    sendFriends(peer.uid());
}

// Serves the friends request and, through the constructor's callback, friendCodes_, so the uid may
// be offline; then nothing is sent. A friend whose account cannot be found is left out of the
// list.
void GameService::sendFriends(int32_t uid) {
    Peer* peer = presence_.peerOf(uid);
    Account* account = accounts_.find(uid);
    if (peer == nullptr || account == nullptr) {
        return;
    }
    std::vector<msg::FriendEntry> entries;
    for (int32_t friendUid : account->friends) {
        if (const Account* f = accounts_.find(friendUid)) {
            entries.push_back({accounts_.profile(*f), presence_.stateOf(friendUid)});
        }
    }
    peer->send(msg::friends(entries));
}

// Called when `a` removes `b` as a friend, here or on another process. The order matters for a
// shared fight, which `a` is made to leave.
void GameService::endBetween(int32_t a, int32_t b, SteadyTime now) {
    // Both directions are tried, because each player may have invited the other.
    for (const auto& [inviter, invitee] : {std::pair{a, b}, std::pair{b, a}}) {
        if (invitations_.erase({inviter, invitee}) != 0) {
            presence_.sendTo(inviter, msg::fightUnAgree(invitee));
            log_.line("fight invitation %d -> %d ended: no longer friends", inviter, invitee);
        }
    }
    // The test for 0 is needed: two players without a room both have id 0 and would otherwise seem
    // to share one.
    if (rooms_.roomIdOf(a) != 0 && rooms_.roomIdOf(a) == rooms_.roomIdOf(b)) {
        log_.line("fight of %d and %d ended: %d is no longer a friend", a, b, a);
        rooms_.leaveForLobby(a, now);
    }
}

void GameService::queryOnline(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    peer.send(msg::queryOnline(presence_.onlineCount()));
}

void GameService::randomPlayer(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    const int32_t uid = peer.uid();
    // leaveRooms and not backInLobby: a random match still running is replaced below, and it stays
    // in place when no new one can be found.
    leaveRooms(uid, now);
    Account* account = accountOf(peer);
    if (account == nullptr || pool_.empty()) {
        return;
    }
    const RandomMatch match =
        pickRandomMatch(account->row.level, account->row.rating, pool_, random_, uid);
    const Account* opponent = accounts_.find(match.opponentUid);
    if (opponent == nullptr) {
        return;
    }
    const bool concern = accounts_.store().isFollowing(uid, match.opponentUid);
    // Overwrites an earlier match. The last field is when a result starts to pay: with a minimum
    // of 20 s, a match made at second 100 pays nothing at 119 and pays at 120.
    randomMatches_[uid] = {match.opponentUid, match.opponentRating, now + minMatch_};
    // Called after the match is stored, so that the refreshed state shows the player as busy.
    presence_.refresh(uid);
    peer.send(msg::randomPlayer(accounts_.profile(*opponent), concern, match.difficulty,
                                match.percentages));
    log_.line(
        "random match: uid %d against simulated %d, difficulty %d, rating %d against %.0f "
        "(%.1f s for 35 pairs)",
        uid, match.opponentUid, match.difficulty, account->row.rating, match.opponentRating,
        expectedSimulatedSeconds(match.percentages));
}

// Answers each result with the player's totals, provided the account is found. The gains in the
// answer are 0 when there is no match, when the result comes too soon or when it could not be
// saved.
void GameService::jiangli(Peer& peer, const Request& r, SteadyTime now) {
    Account* account = accountOf(peer);
    if (account == nullptr) {
        return;
    }
    const bool won = r.args[0] != 0;
    const auto match = randomMatches_.find(peer.uid());
    if (match == randomMatches_.end()) {
        // A result needs a match; the client still gets its answer.
        log_.line("result from uid %d without a random match: no reward", peer.uid());
        peer.send(msg::result(resultOf(account->row, won, {})));
        return;
    }
    if (now < match->second.paysFrom) {
        // Sooner than a match can be played: a repeated result, not a game.
        log_.line("result from uid %d too soon after its match or last result: no reward",
                  peer.uid());
        peer.send(msg::result(resultOf(account->row, won, {})));
        return;
    }
    const Reward reward = randomMatchReward(won);
    // Worked out on a copy, so that a refused save can still be answered from the old row.
    AccountRow changed = account->row;
    addExperience(changed.level, changed.currentExp, reward.exp);
    changed.nubi = addSaturated(changed.nubi, reward.nubi);
    // ratedAfter gets the number of matches rated before this one, so the count is raised only
    // afterwards.
    changed.rating =
        ratedAfter(changed.rating, changed.ratedMatches, match->second.opponentRating, won);
    changed.ratedMatches = addSaturated(changed.ratedMatches, 1);
    if (!accounts_.save(*account, changed)) {
        peer.send(msg::result(resultOf(account->row, won, {})));
        return;
    }
    log_.line("random match result of uid %d: %s, rating now %d", peer.uid(), won ? "won" : "lost",
              changed.rating);
    // The simulated opponent's rematch is played on the same match.
    match->second.paysFrom = now + minMatch_;
    // The row is read after the save, so the totals include the reward that is listed beside them.
    peer.send(msg::result(resultOf(account->row, won, reward)));
}

// Takes the price and adds one card. The database write comes first, and the account in memory
// follows only after the commit, so a refused draw costs nothing and shows no card.
void GameService::extractCard(Peer& peer, const Request& r, SteadyTime now) {
    (void)r;
    (void)now;
    Account* account = accountOf(peer);
    if (account == nullptr) {
        return;
    }
    if (account->row.nubi < kCardDrawCost) {
        peer.send(msg::extractCard(false, 0, 0));
        return;
    }
    // Drawn before the write, so a draw that is not saved still moves the random sequence on.
    const int32_t card = drawCardNumber(random_);
    AccountRow changed = account->row;
    changed.nubi -= kCardDrawCost;
    Store& store = accounts_.store();
    Store::Transaction tx(store);
    // Price and card share one transaction, so neither is stored without the other. The chain
    // stops at the first step that fails.
    if (!tx.ok() || !store.updateAccount(changed) || !store.addCard(changed.uid, card) ||
        !tx.commit()) {
        log_.line("card draw of uid %d not saved: the database refused", changed.uid);
        peer.send(msg::extractCard(false, 0, 0));
        return;
    }
    // Taken before the card list changes: gatherNumber compares the distinct cards before and
    // after. A second copy leaves both numbers equal; a new card raises the later one by 1.
    const int before = account->distinctCards();
    account->row = changed;
    auto owned = std::find_if(account->cards.begin(), account->cards.end(),
                              [card](const CardCount& c) { return c.card == card; });
    if (owned != account->cards.end()) {
        ++owned->copies;
    } else {
        account->cards.push_back({card, 1});
        // Keeps the list in order of card number after a new card was put at its end.
        std::sort(account->cards.begin(), account->cards.end(),
                  [](const CardCount& a, const CardCount& b) { return a.card < b.card; });
    }
    peer.send(msg::extractCard(true, card, gatherNumber(before, account->distinctCards())));
    peer.send(msg::niangCard(account->cardNumbers()));
    peer.send(msg::refreshBean(account->row.nubi));
}

// Grants Nubi for sharing, limited per request and per day. The request is answered even when
// nothing is granted; a new balance follows only when it changed.
void GameService::addLightBean(Peer& peer, const Request& r, SteadyTime now) {
    (void)now;
    Account* account = accountOf(peer);
    if (account == nullptr) {
        return;
    }
    AccountRow changed = account->row;
    // The first request of a new day starts the day's count again at 0. The reset is saved with
    // the grant.
    if (changed.shareDay != today()) {
        changed.shareDay = today();
        changed.shareNubiToday = 0;
    }
    const int32_t asked = r.args[0];
    // Not below 0, for the case that the daily limit is now smaller than what was granted earlier
    // today.
    const int32_t left = std::max(0, options_.dailyShareNubi - changed.shareNubiToday);
    // The smallest of three limits wins: asked 50 with 20 per share, a daily limit of 100 and 90
    // granted already leaves 10, so 10 is granted. A negative request counts as 0.
    const int32_t grant = std::min({std::max(asked, 0), options_.shareNubi, left});
    changed.shareNubiToday += grant;
    changed.nubi = addSaturated(changed.nubi, grant);
    const bool saved = accounts_.save(*account, changed);
    peer.send(msg::addLightBean());
    if (saved && grant > 0) {
        peer.send(msg::refreshBean(account->row.nubi));
    }
    log_.line("share reward for uid %d: %d Nubi (asked %d, %d today)", peer.uid(),
              saved ? grant : 0, asked, account->row.shareNubiToday);
}

// Returns why an invitation cannot go out, or an empty string when it can. The text is meant for
// the log; fight tells the inviter NotReachable whatever the reason.
std::string GameService::invitationRefusal(const Account& inviter, int32_t invitee) const {
    if (invitee == inviter.row.uid) {
        return "invites itself";
    }
    if (!inviter.isFriend(invitee)) {
        return "not a friend";
    }
    // A friend on another process counts as reachable too, since presence_ can send there.
    if (!presence_.isOnline(invitee) && !presence_.isElsewhere(invitee)) {
        return "offline";
    }
    if (presence_.stateOf(invitee) == 2) {
        return "in a fight";
    }
    if (isBusy(inviter.row.uid)) {
        return "inviter in a fight";
    }
    return {};
}

void GameService::fight(Peer& peer, const Request& r, SteadyTime now) {
    const int32_t uid = peer.uid();
    const int32_t invitee = r.args[0];
    // Must come before invitationRefusal, which would otherwise refuse an inviter whose last match
    // or fight is still on record.
    backInLobby(uid, now);
    Account* inviter = accountOf(peer);
    if (inviter == nullptr) {
        return;
    }
    const std::string refusal = invitationRefusal(*inviter, invitee);
    if (!refusal.empty()) {
        // The inviter's alert shows a refusal rather than waiting in vain.
        tellRefused(uid, invitee, msg::FightRefusal::NotReachable, true);
        log_.line("fight invitation %d -> %d refused: %s", uid, invitee, refusal.c_str());
        return;
    }
    // A repeat does not extend the deadline. An entry past its deadline that sweep has not removed
    // yet does not count as open and is overwritten below.
    if (const auto open = invitations_.find({uid, invitee});
        open != invitations_.end() && open->second >= now) {
        // The friend has this one on screen already.
        peer.send(msg::fightApplyWait());
        log_.line("fight invitation %d -> %d already waiting: not sent again", uid, invitee);
        return;
    }
    // Asked only after the repeat test, so pressing the button again while an invitation waits
    // neither uses up the limit nor meets it.
    switch (invitationLimits_.check(uid, invitee, now)) {
        case InvitationLimits::Verdict::CoolingDown:
            tellRefused(uid, invitee, msg::FightRefusal::CoolingDown, true);
            log_.line("fight invitation %d -> %d refused: the friend refused within %g s", uid,
                      invitee, options_.refusalCooldownSeconds);
            return;
        case InvitationLimits::Verdict::TooMany:
            tellRefused(uid, invitee, msg::FightRefusal::TooMany, true);
            log_.line("fight invitation %d -> %d refused: %d invitations within a minute already",
                      uid, invitee, options_.invitesPerMinute);
            return;
        case InvitationLimits::Verdict::Allowed:
            break;
    }
    invitations_[{uid, invitee}] = now + inviteTimeout_;
    // Counts invitations that really went out; refused and repeated ones returned earlier.
    invitationLimits_.delivered(uid, now);
    presence_.sendTo(invitee, msg::fightApply(accounts_.profile(*inviter)));
    peer.send(msg::fightApplyWait());
    log_.line("fight invitation %d -> %d sent", uid, invitee);
}

// Opens the room on the inviter's process. An invitee connected elsewhere reaches this code twice:
// on its own process, which passes the request on, and here through handleRelayed with a
// RemotePeer.
void GameService::fightAgree(Peer& peer, const Request& r, SteadyTime now) {
    const int32_t invitee = peer.uid();
    const int32_t inviter = r.args[0];
    backInLobby(invitee, now);
    if (forwardedToInviter(peer, r)) {
        return;
    }
    const auto found = invitations_.find({inviter, invitee});
    // sweep removes lapsed invitations only when it runs, so one may still be in the map here. It
    // is treated as missing and erased.
    if (found == invitations_.end() || found->second < now) {
        if (found != invitations_.end()) {
            invitations_.erase(found);
        }
        log_.line("agreement of uid %d to %d ignored: no open invitation", invitee, inviter);
        return;
    }
    // Used up before the next test: an agreement that finds the inviter gone or busy cannot be
    // repeated.
    invitations_.erase(found);
    if (!presence_.isOnline(inviter) || isBusy(inviter)) {
        log_.line("agreement of uid %d to %d ignored: the inviter is gone or busy", invitee,
                  inviter);
        return;
    }
    // Neither player may keep another invitation open, or it could be accepted during the fight.
    dropInvitationsOf(inviter);
    dropInvitationsOf(invitee);
    const bool elsewhere = presence_.isElsewhere(invitee);
    // For an invitee elsewhere the level comes with the request, where forwardedToInviter put it.
    // For a player here nullopt leaves the room to use the local account.
    if (!rooms_.open(inviter, invitee, now,
                     elsewhere ? std::optional<int32_t>(r.args[1]) : std::nullopt)) {
        // No room (the database refused): the inviter's waiting alert must
        // close, and a refusal is the answer that closes it. The invitee's
        // alert has closed with its answer; it stays in the lobby.
        tellRefused(inviter, invitee, msg::FightRefusal::NotReachable, true);
        log_.line("fight %d vs %d not opened: the inviter is told it was refused", inviter,
                  invitee);
    }
}

// Ends an invitation for the invitee. Unlike an agreement it does not call backInLobby, so a
// player can refuse without leaving a match or a fight.
void GameService::fightUnAgree(Peer& peer, const Request& r, SteadyTime now) {
    const int32_t invitee = peer.uid();
    const int32_t inviter = r.args[0];
    if (forwardedToInviter(peer, r)) {
        return;
    }
    const auto found = invitations_.find({inviter, invitee});
    if (found == invitations_.end()) {
        log_.line("refusal of uid %d to %d ignored: no open invitation", invitee, inviter);
        return;
    }
    // The game shows one invitation at a time and refuses the others
    // itself: a refusal while an older invitation to the same player is
    // open was the game's, not the person's, and starts no cool-down.
    const SteadyTime lapses = found->second;
    invitations_.erase(found);
    // Invitations all get the same time-out, so an earlier deadline means an older invitation. If
    // one lapses at second 30 and another at 35, refusing the second at 6 finds the first still
    // open and counts as automatic; refusing the first does not, as 35 is not below 30.
    const bool automatic =
        std::any_of(invitations_.begin(), invitations_.end(), [&](const auto& i) {
            return i.first.second == invitee && i.second < lapses && i.second >= now;
        });
    if (automatic) {
        tellRefused(inviter, invitee, msg::FightRefusal::NotReachable, true);
        log_.line("fight invitation %d -> %d refused while another was shown", inviter, invitee);
        return;
    }
    // Starts the cool-down for this inviter and invitee, which the check in fight then reports as
    // CoolingDown.
    invitationLimits_.refusedByInvitee(inviter, invitee, now);
    tellRefused(inviter, invitee, msg::FightRefusal::ByFriend, true);
    log_.line("fight invitation %d -> %d refused by the friend", inviter, invitee);
}

// True means that the answer was passed to the inviter's process and the caller must stop; false
// means that it is to be handled here.
bool GameService::forwardedToInviter(Peer& peer, const Request& r) {
    // The invitation lives on the inviter's process. A relayed answer is
    // never relayed again: the inviter may have moved on meanwhile.
    RemotePlayers* relay = presence_.relay();
    const int32_t inviter = r.args[0];
    if (relay == nullptr || dynamic_cast<const RemotePeer*>(&peer) != nullptr ||
        !presence_.isElsewhere(inviter)) {
        return false;
    }
    Request relayed = r;
    if (r.kind == RequestKind::FightAgree) {
        // The room is there; the account stays here.
        const Account* account = accountOf(peer);
        // If the account cannot be found, level 1 is sent, so that the other process has a level
        // to open the room with.
        relayed.args[1] = account != nullptr ? account->row.level : 1;
    }
    return forwardTo(peer, inviter, relayed);
}

// Returns true once a relay exists, even if no process took the request: it is then logged as
// lost, and the caller must not handle it here instead.
bool GameService::forwardTo(Peer& peer, int32_t there, Request relayed) {
    RemotePlayers* relay = presence_.relay();
    if (relay == nullptr) {
        return false;
    }
    if (relayed.kind == RequestKind::FightInGame) {
        // The friend there is shown who asks.
        if (const Account* account = accountOf(peer)) {
            const msg::Profile profile = accounts_.profile(*account);
            // roomRequest on the other process reads the level, name and picture from these same
            // slots, so both sides must change together.
            relayed.args[1] = profile.level;
            relayed.bytes[0] = profile.name;
            relayed.bytes[1] = profile.headUrl;
        }
    }
    if (!relay->forward(there, peer.uid(), relayed)) {
        log_.line("request %s of uid %d lost: no process holds %d",
                  std::string(requestTag(relayed.kind)).c_str(), peer.uid(), there);
    }
    return true;
}

// The entry for requests of players connected to another process. Only answers to invitations and
// room requests are accepted; other kinds are logged and dropped.
void GameService::handleRelayed(int32_t uid, const Request& r, SteadyTime now) {
    RemotePlayers* relay = presence_.relay();
    if (relay == nullptr || !presence_.isElsewhere(uid)) {
        log_.line("relayed request of uid %d ignored: it does not play on another process", uid);
        return;
    }
    // Stands in for the player's connection, so the handlers for local players can be used
    // unchanged. It lives only for this call, so no handler may keep a pointer to it.
    RemotePeer peer(*relay, uid);
    switch (r.kind) {
        case RequestKind::FightAgree:
            fightAgree(peer, r, now);
            break;
        case RequestKind::FightUnAgree:
            fightUnAgree(peer, r, now);
            break;
        case RequestKind::ReadyToFinish:
        case RequestKind::AddPoint:
        case RequestKind::QuitGame:
        case RequestKind::FightInGame:
        case RequestKind::FightAgreeInGame:
        case RequestKind::QuitToMenu:
        case RequestKind::ReturnGame:
            roomRequest(peer, r, now);
            break;
        default:
            log_.line("relayed request %s of uid %d ignored",
                      std::string(requestTag(r.kind)).c_str(), uid);
            break;
    }
}

// The sender's uid is the inviter half of the key, so a player can withdraw only invitations of
// its own.
void GameService::fightCancel(Peer& peer, const Request& r, SteadyTime now) {
    (void)now;
    const int32_t inviter = peer.uid();
    const int32_t invitee = r.args[0];
    if (invitations_.erase({inviter, invitee}) == 0) {
        log_.line("withdrawal of uid %d to %d ignored: no open invitation", inviter, invitee);
        return;
    }
    // A phone-protocol invitee has no word for it: its alert stays until
    // it is answered or fades, and an agreement then finds no invitation,
    // as after a time-out.
    presence_.sendToAnnounced(invitee, msg::fightWithdrawn(inviter));
    log_.line("fight invitation %d -> %d withdrawn", inviter, invitee);
}

// Closes the inviter's waiting alert. An announced connection gets the reason, another one a plain
// refusal if `phoneToo` is set; the time-out in sweep and dropInvitationsOf pass false and leave
// the phone's alert to itself. An inviter without a connection is skipped.
void GameService::tellRefused(int32_t inviter, int32_t invitee, msg::FightRefusal reason,
                              bool phoneToo) {
    Peer* inviterPeer = presence_.peerOf(inviter);
    if (inviterPeer == nullptr) {
        return;
    }
    if (inviterPeer->announced()) {
        inviterPeer->send(msg::fightRefused(invitee, reason));
    } else if (phoneToo) {
        inviterPeer->send(msg::fightUnAgree(invitee));
    }
}

// Another process reports on its room with `uid` and `other`. `held` says whether the room still
// holds the player, `over` whether its fight has ended, and `again` marks a report repeated for a
// player who came online.
void GameService::roomElsewhere(int32_t uid, int32_t other, bool held, bool over, bool again) {
    if (!presence_.isOnline(uid)) {
        return;
    }
    if (held && again) {
        // A repeated report must not overwrite the entry, which may have been marked as over
        // since.
        if (const auto there = roomsElsewhere_.find(uid);
            there != roomsElsewhere_.end() && there->second.other == other) {
            return;  // known already
        }
        if (freshLogins_.count(uid) == 0) {
            // Back in the lobby since it logged in here: it left the room
            // then, as it would have on the room's process.
            log_.line("uid %d leaves its fight with %d on another process: back in the lobby", uid,
                      other);
            // Stored for a moment only, because leaveRoomElsewhere looks up here whom to address.
            roomsElsewhere_[uid] = {other, over};
            leaveRoomElsewhere(uid);
            presence_.refresh(uid);
            return;
        }
    }
    if (held) {
        roomsElsewhere_[uid] = {other, over};
        // The room is known now, so the mark of a fresh login has done its work.
        freshLogins_.erase(uid);
    } else {
        roomsElsewhere_.erase(uid);
    }
    presence_.refresh(uid);
}

// Pays a fight that ended on another process. The way depends on the player: one still logging in
// gets it from goOn, an offline one through payOffline, and one online is credited and told at
// once.
void GameService::rewardFromElsewhere(int32_t uid, bool won, int32_t exp, int32_t nubi) {
    if (!presence_.isOnline(uid)) {
        for (auto& [connection, login] : loginsInFlight_) {
            if (login.uid == uid) {
                login.rewards.push_back({won, exp, nubi});
                return;
            }
        }
        // A result without a reward has nothing to write, so no claim is taken for it.
        if (claims_ != nullptr && (exp != 0 || nubi != 0)) {
            payOffline(uid, won, exp, nubi);
            return;
        }
    }
    Account* account = accounts_.find(uid);
    if (account == nullptr || !presence_.isOnline(uid)) {
        log_.line("reward of uid %d from another process dropped: its account is not here", uid);
        return;
    }
    // A result of 0 and 0 counts as saved without touching the database.
    const bool saved = exp == 0 && nubi == 0 ? true : credit(*account, exp, nubi);
    if (const auto there = roomsElsewhere_.find(uid); there != roomsElsewhere_.end()) {
        // Remembered for roomProcessGone, which sends a different message for a finished fight
        // than for a running one.
        there->second.over = true;
    }
    const AccountRow& now = account->row;
    // If the write failed, the player still sees the result, with unchanged totals and gains of 0.
    const bool paid = saved && (exp != 0 || nubi != 0);
    presence_.sendTo(
        uid, msg::battleResult({won, now.level, now.currentExp, experienceForLevel(now.level),
                                now.nubi, paid ? exp : 0, paid ? nubi : 0}));
}

// Adds a fight reward to an account. The changed copy replaces the row in memory only after the
// commit, so memory does not run ahead of the database; on false nothing has changed.
bool GameService::credit(Account& account, int32_t exp, int32_t nubi) {
    AccountRow row = account.row;
    addExperience(row.level, row.currentExp, exp);
    row.nubi = addSaturated(row.nubi, nubi);
    Store::Transaction tx(accounts_.store());
    if (!tx.ok() || !accounts_.store().updateAccount(row) || !tx.commit()) {
        log_.line("fight reward of uid %d not saved: the database refused", row.uid);
        return false;
    }
    account.row = row;
    return true;
}

void GameService::payOffline(int32_t uid, bool won, int32_t exp, int32_t nubi) {
    // Nobody may own the account right now (its player went offline on the
    // process that last held it), and a login of it may be on its way
    // somewhere: it is written under its claim, as a login here would.
    if (claims_->owns(uid)) {
        // Held here for a room of its own: written by its owner.
        if (Account* account = accounts_.find(uid)) {
            credit(*account, exp, nubi);
        }
        return;
    }
    // Rewards that arrive during the wait for a claim share it: the first makes the list and asks
    // for the claim, a second makes the size 2 and returns.
    std::vector<HeldReward>& due = offlineRewards_[uid];
    due.push_back({won, exp, nubi});
    if (due.size() > 1) {
        return;  // claimed already
    }
    claims_->claimToPay(uid, [this, uid](ClaimOutcome outcome) {
        // The claim may have been won and lost again before this runs, so it is checked once more.
        const bool held = outcome != ClaimOutcome::Lost && claims_->held(uid);
        // None left: a login elsewhere won the account, and they went there
        // (accountMoved).
        std::vector<HeldReward> rewards;
        // Taken out before paying, so a reward that arrives later starts a list and a claim of its
        // own.
        if (const auto found = offlineRewards_.find(uid); found != offlineRewards_.end()) {
            rewards = std::move(found->second);
            offlineRewards_.erase(found);
        }
        const bool online = presence_.isOnline(uid);  // logged in here meanwhile
        if (held && !online && !rewards.empty()) {
            accounts_.reload(uid);  // another process may have written it since it was here
        }
        for (const HeldReward& r : rewards) {
            // Once the player is online here, the ordinary path pays and also sends the result.
            if (held && online) {
                rewardFromElsewhere(uid, r.won, r.exp, r.nubi);
            } else if (!held) {
                log_.line("fight reward of uid %d lost: a login of it elsewhere won its claim",
                          uid);
            } else if (Account* account = accounts_.find(uid)) {
                if (credit(*account, r.exp, r.nubi)) {
                    log_.line("fight reward of uid %d paid here while it is offline", uid);
                }
            }
        }
        // A login or a room here still needs the claim; otherwise it is given back, so that the
        // account is not tied to this process.
        if (!presence_.isOnline(uid) && !rooms_.isInRoom(uid)) {
            claims_->let(uid);
        }
    });
}

// Called when another process has claimed the account. Rooms here learn where to send its reward,
// and rewards still waiting for a claim are passed to the new owner.
void GameService::accountMoved(int32_t uid, const std::string& process) {
    rooms_.moved(uid, process);
    const auto due = offlineRewards_.find(uid);
    RemotePlayers* relay = presence_.relay();
    if (due == offlineRewards_.end() || relay == nullptr) {
        return;
    }
    // Claimed to be paid here, and a login elsewhere took it meanwhile: its
    // new owner pays.
    for (const HeldReward& r : due->second) {
        relay->reward(uid, r.won, r.exp, r.nubi, process);
    }
    // Once erased, the callback waiting in payOffline finds no rewards, so none is paid twice.
    offlineRewards_.erase(due);
}

// Frees a player whose room was lost with its process. A finished fight looks as if the opponent
// had left the result screen, and a running one is ended with gameOver2.
void GameService::roomProcessGone(int32_t uid) {
    const auto there = roomsElsewhere_.find(uid);
    if (there == roomsElsewhere_.end()) {
        return;
    }
    // Copied, because the entry is erased before the message and the log line use it.
    const RoomElsewhere room = there->second;
    roomsElsewhere_.erase(there);
    presence_.sendTo(uid, room.over ? msg::quitToMenu(room.other) : msg::gameOver2());
    presence_.refresh(uid);
    log_.line("fight of uid %d with %d ended: the process holding the room is gone", uid,
              room.other);
}

// A room on another process takes the request whatever its kind; only without one do the rooms
// here get it. Relayed requests come through here as well.
void GameService::roomRequest(Peer& peer, const Request& r, SteadyTime now) {
    const int32_t uid = peer.uid();
    if (const auto there = roomsElsewhere_.find(uid); there != roomsElsewhere_.end()) {
        forwardTo(peer, there->second.other, r);
        return;
    }
    switch (r.kind) {
        case RequestKind::ReadyToFinish:
            rooms_.ready(uid, now);
            break;
        case RequestKind::AddPoint:
            rooms_.addPoint(uid, now);
            break;
        case RequestKind::QuitGame:
            rooms_.quit(uid, now);
            break;
        case RequestKind::FightInGame: {
            // A player of another process: who asks came with the request.
            std::optional<msg::Profile> asker;
            if (dynamic_cast<const RemotePeer*>(&peer) != nullptr) {
                // The account is not on this process, so the profile is put together from what
                // forwardTo added. For a local player `asker` stays empty.
                asker = msg::Profile{};
                asker->uid = uid;
                asker->name = r.bytes[0];
                asker->headUrl = r.bytes[1];
                asker->level = r.args[1];
            }
            rooms_.askRematch(uid, r.args[0], now, asker);
            break;
        }
        case RequestKind::FightAgreeInGame:
            rooms_.agreeRematch(uid, r.args[0], now);
            break;
        case RequestKind::QuitToMenu:
            rooms_.quitToMenu(uid, r.args[0], now);
            break;
        case RequestKind::ReturnGame:
            rooms_.returnToGame(uid, r.args[0]);
            break;
        default:
            break;
    }
}

void GameService::reconnectPk(Peer& peer, const Request& r, SteadyTime now) {
    (void)now;
    const int32_t claimed = r.args[0];
    if (claimed != peer.uid()) {
        // A connection speaks for its own login only.
        log_.line("rejoin for uid %d refused on the connection of uid %d", claimed, peer.uid());
        peer.send(msg::reconnectPk(static_cast<int32_t>(RejoinCode::FightOver)));
        return;
    }
    // With a relay, a room not held here is searched for elsewhere, and the answer comes later, by
    // rejoinUnheld if nobody has it. Without one, rooms_ deals with an unknown room itself.
    if (RemotePlayers* relay = presence_.relay(); relay != nullptr && !rooms_.holds(r.args[1])) {
        // Its room may be on another process: after a lost connection this
        // process no longer knows of it, and a player may come back on any.
        relay->rejoinElsewhere(peer.uid(), r.args[1]);
        return;
    }
    rooms_.rejoin(peer.uid(), r.args[1]);
}

// Another process asks for a player connected there. The check keeps a late request from acting
// for a player who has since gone offline or logged in here.
void GameService::rejoinRelayed(int32_t uid, int32_t roomId) {
    if (!presence_.isElsewhere(uid)) {
        log_.line("rejoin of uid %d in fight room %d ignored: it does not play on another process",
                  uid, roomId);
        return;
    }
    rooms_.rejoin(uid, roomId);
}

// The search found no process with the room, so the player gets the same answer as for a fight
// that is over.
void GameService::rejoinUnheld(int32_t uid, int32_t roomId) {
    if (Peer* peer = presence_.peerOf(uid)) {
        peer->send(msg::reconnectPk(static_cast<int32_t>(RejoinCode::FightOver)));
        log_.line("uid %d rejoins fight room %d: code 0, no process holds it", uid, roomId);
    }
}

// Ends all open invitations of a player, sent and received, when a fight begins or the connection
// ends.
void GameService::dropInvitationsOf(int32_t uid) {
    std::vector<std::pair<int32_t, int32_t>> dropped;
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        if (it->first.first == uid || it->first.second == uid) {
            // Collected first and told afterwards, so no message goes out while the map is being
            // walked.
            dropped.push_back(it->first);
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [inviter, invitee] : dropped) {
        // The other side hears what fits its part: an invitee sees the invitation withdrawn, an
        // inviter sees the friend as not reachable.
        if (inviter == uid) {
            presence_.sendToAnnounced(invitee, msg::fightWithdrawn(inviter));
        } else {
            tellRefused(inviter, invitee, msg::FightRefusal::NotReachable, false);
        }
    }
}

void GameService::reloadAccounts(const std::vector<int32_t>& uids) {
    for (int32_t uid : uids) {
        log_.line("account %d read again: the database refused a change to it", uid);
        accounts_.reload(uid);
    }
}

// Undoes what a connection held. A random match is left in place, so a player who soon comes back
// can still send its result; trimAccounts removes it together with the account.
void GameService::peerClosed(Peer& peer, SteadyTime now) {
    logins_.peerClosed(peer);
    // Claims, reads and counts still under way find no entry after this and drop their answers.
    loginsInFlight_.erase(peer.connectionId());
    const int32_t uid = peer.uid();
    if (uid == 0 || !presence_.unbind(peer)) {
        return;  // never logged in, or replaced by a newer connection
    }
    dropInvitationsOf(uid);
    rooms_.disconnected(uid, now);  // a room here keeps its account held
    // A room of another process waits for a rejoin there; wherever the
    // player logs in again, the rejoin finds it by its id.
    roomsElsewhere_.erase(uid);
    freshLogins_.erase(uid);
    presence_.refresh(uid);
    accounts_.mayBeIdle(uid);
    // A player in a room here may still have a reward to come, so the claim stays until the room
    // lets the player go.
    if (claims_ != nullptr && !rooms_.isInRoom(uid)) {
        claims_->let(uid);
    }
}

void GameService::sweep(SteadyTime now) {
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        const int32_t invitee = it->first.second;
        // An invitation is still open at its exact deadline, as in fight and fightAgree, which
        // also compare it with `now`.
        if (it->second < now) {
            // The phone's alert fades by itself; an announced one says so.
            tellRefused(it->first.first, invitee, msg::FightRefusal::NoAnswer, false);
            it = invitations_.erase(it);
        } else if (!presence_.isOnline(invitee) && !presence_.isElsewhere(invitee)) {
            // A friend of another process that went offline there: this
            // process saw no connection of it close.
            tellRefused(it->first.first, invitee, msg::FightRefusal::NotReachable, false);
            log_.line("fight invitation %d -> %d ended: %d went offline", it->first.first, invitee,
                      invitee);
            it = invitations_.erase(it);
        } else {
            ++it;
        }
    }
    invitationLimits_.forgetOld(now);
    rooms_.sweep(now);
    limits_.forgetOld(now);
    logins_.sweep(now);
    // Comes last, so that accounts of rooms that just timed out can already be dropped.
    trimAccounts();
}

void GameService::trimAccounts() {
    // Simulated players stay cached, so they are added on top of the limit: a cache of 1000 with
    // 200 of them allows 1200, and 1000 remain for players.
    const auto limit = static_cast<std::size_t>(options_.accountCache) + pool_.size();
    const std::size_t before = accounts_.cachedCount();
    // Enough checks a sweep to keep up with any login rate the network
    // thread can take, few enough to cost well under a millisecond.
    constexpr std::size_t kChecksPerSweep = 4096;
    const std::vector<int32_t> dropped =
        accounts_.trim(limit, kChecksPerSweep, [this](const Account& a) {
            // True keeps the account: simulated players, players online and players in a room here
            // must stay in memory however full the cache is.
            return a.row.bot || presence_.isOnline(a.row.uid) || rooms_.isInRoom(a.row.uid);
        });
    if (dropped.empty()) {
        return;
    }
    // An offline player's random match goes with its account: a short
    // background stay keeps it, an account long gone has no result to send.
    for (int32_t uid : dropped) {
        randomMatches_.erase(uid);
    }
    log_.line("account cache trimmed from %zu to %zu accounts", before, accounts_.cachedCount());
}

}  // namespace mivo::server
