/*
 * Turns a message tag into a call of the handler that knows that message's fields. dispatch looks
 * the tag up in the handlers() table; the handler reads its fields in wire order, asks whole()
 * whether they all arrived, and only then stores them, posts a notification or queues a login step
 * for the main thread. Stores that touch several values are grouped in a QYDataAccess scope. One
 * piece of state outlives a message: nubiAtShareAnswer, set by the share answer, used by a balance
 * update and cleared by dispatch after the next whole message. Each handler must consume exactly
 * its message's fields, or the next tag is read from the wrong place.
 */
#include "net/QYMessageDispatcher.h"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/QYDataAccess.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYFriendNews.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYTextLimits.h"

namespace {

// A failed read also yields 0, so a zero alone says nothing about success. Handlers do not test
// each field; they ask whole() once after the last one.
int readInt() {
    return QYBNSocketUitl::receiveInt();
}
// After a failed read this may be empty or "close", both of which a peer could also send as real
// text. Only whole() tells the cases apart.
std::string readStr() {
    return QYBNSocketUitl::receiveStr();
}
// A player's name or picture address: read whole, kept within its display
// limit.
std::string readName() {
    // The limit is applied after the complete text has been taken off the stream. Reading fewer
    // bytes instead would leave the rest to be taken for the next field.
    return QYTextLimits::name(readStr());
}
std::string readAddress() {
    return QYTextLimits::address(readStr());
}
// Every field of the message arrived whole.
bool whole() {
    return QYBNSocketUitl::receiveConnectionOpen();
}

// A repeat count; above the bound the stream cannot be trusted any more.
int readCount() {
    int count = readInt();
    // A count equal to kMaxCount still passes. A negative one passes too and comes back unchanged:
    // with -3 a loop on i < count runs no time, so the message is handled like an empty list.
    if (count > QYMessageDispatcher::kMaxCount) {
        engine::log("接收到的数量 = %d 超出范围，断开连接", count);
        // Noted before the close, so that the login back-off sees this connection end as a
        // protocol failure and not as an ordinary loss.
        QYBNSocketUitl::noteOutOfStep();
        QYBNSocketUitl::closeConnect();
        // The 0 keeps the caller's loop from running, and the closed connection makes its whole()
        // fail. The message is therefore dropped, not taken for a list with no entries.
        return 0;
    }
    return count;
}

void post(const char* name, engine::Ref* object = nullptr) {
    engine::NotificationCenter::getInstance().postNotification(name, object);
}

void postNumber(const char* name, int value) {
    // The number travels as text, so an observer has to convert it back. The local reference keeps
    // the object alive until the post has returned.
    engine::RefPtr<engine::TextObject> text = engine::TextObject::createWithInt(value);
    post(name, text.get());
}

// The four progress fields that several messages carry.
struct Progress {
    int level;
    int currentExp;
    int sumExp;
    int nubi;
};

Progress readProgress() {
    // Filled by separate statements because their order is the wire order. All four are plain
    // ints, so swapping two lines would still compile and silently exchange the values.
    Progress p{};
    p.level = readInt();
    p.currentExp = readInt();
    p.sumExp = readInt();
    p.nubi = readInt();
    return p;
}

void applyProgress(const Progress& p) {
    // Overwrites the user's values with the ones received; nothing is added up. Callers open the
    // QYDataAccess scope themselves, so a new caller has to do the same.
    QYUserInfoModel* user = QYUserData::userInfo;
    user->setLevel(p.level);
    user->setCurrentEXP(p.currentExp);
    user->setSumExp(p.sumExp);
    QYUserData::setupNubi(p.nubi);
}

void onOk() {
    engine::log("connecting!!!!!");
}

void onGetUserInfo() {
    engine::log("获取用户信息");
    std::string name = readName();
    std::string headUrl = readAddress();
    engine::log("名称 =%s", name.c_str());
    engine::log("头像地址  %s", headUrl.c_str());
    Progress p = readProgress();
    // Nothing may be stored or posted before this check. A message cut short leaves zeros and
    // empty texts in the locals, and where the stream reads it again the handler runs a second
    // time from its first field.
    if (!whole()) {
        return;
    }
    {
        // The inner block ends the access before the notification goes out, so observers run
        // without this handler still holding it.
        QYDataAccess access;
        QYUserData::userInfo->setName(name.c_str());
        QYUserData::userInfo->setHeadUrl(headUrl.c_str());
        applyProgress(p);
    }
    post(notifications::kRefreshUserInfo);
}

void onRefreshInfo() {
    Progress p = readProgress();
    if (!whole()) {
        return;
    }
    engine::log("更新用户信息");
    {
        QYDataAccess access;
        applyProgress(p);
    }
    post(notifications::kRefreshUserInfo);
}

// The balance when the share reward's answer came; the server sends the new
// balance right after it when it granted Nubi, so a "<#REFRESH_BEAN#>" as the
// very next message tells how many. Receive thread only.
std::optional<int> nubiAtShareAnswer;

void onRefreshBean() {
    int nubi = readInt();
    if (!whole()) {
        return;
    }
    QYUserData::setupNubi(nubi);
    post(notifications::kRefreshUserNubiCount);
    // With 120 remembered at the share answer and 150 received now, 30 is posted as granted. An
    // equal or lower balance posts no grant, only the refresh above. The remembered value is not
    // cleared here; dispatch does that once this handler returns.
    if (nubiAtShareAnswer && nubi > *nubiAtShareAnswer) {
        postNumber(notifications::kShareNubiGranted, nubi - *nubiAtShareAnswer);
    }
}

void onGetRandomPlayer() {
    engine::log("获取自动匹配的用户信息");
    int uid = readInt();
    std::string name = readName();
    std::string headUrl = readAddress();
    int level = readInt();
    int concern = readInt();
    int difficulty = readInt();
    std::array<int, 7> parameters{};
    // Needs no whole() in the loop because it is bounded at seven: after a loss the remaining
    // reads just give 0 and the check below discards everything.
    for (int& value : parameters) {
        value = readInt();
    }
    if (!whole()) {
        return;
    }
    engine::log("获取到的游戏难度 %d", difficulty);
    engine::log("名称 =%s", name.c_str());
    engine::log("头像地址  %s", headUrl.c_str());
    {
        QYDataAccess access;
        QYUserInfoModel* opponent = QYPlayerData::opponentInfo;
        opponent->setUid(uid);
        opponent->setName(name.c_str());
        opponent->setHeadUrl(headUrl.c_str());
        opponent->setLevel(level);
        opponent->setConcern(concern != 0);
        QYPlayerData::difficultyLevel = difficulty;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            QYPlayerData::systemAIDifficulty[i] = parameters[i];
        }
    }
    post(notifications::kGetRandomMatchUserInfo);
    engine::log("返回匹配信息");
}

// The message replaces the whole collection: a card that is not listed ends up as not owned.
// Entries outside 1 to 10 are read but ignored, and repeats do no harm. For example, a count of 3
// with cards 2, 2 and 14 leaves only niangCard[1] set.
void onNiangCard() {
    engine::log("刷新娘卡");
    int count = readCount();
    std::array<bool, 10> owned{};
    // Testing whole() on each pass ends the loop soon after a lost connection; otherwise it would
    // go on through the rest of the announced count with reads that fail.
    for (int i = 0; i < count && whole(); ++i) {
        int card = readInt();
        if (card >= 1 && card <= 10) {
            owned[static_cast<std::size_t>(card - 1)] = true;
        }
    }
    if (!whole()) {
        return;
    }
    {
        QYDataAccess access;
        for (std::size_t k = 0; k < owned.size(); ++k) {
            QYUserData::niangCard[k] = owned[k];
        }
    }
    engine::log("刷新娘卡  信息接收完毕");
    post(notifications::kRefreshUserNiangCard);
}

void onCardCopies() {
    int count = readCount();
    std::array<int, 10> copies{};
    for (int i = 0; i < count && whole(); ++i) {
        int card = readInt();
        int held = readInt();
        if (card >= 1 && card <= 10) {
            // Card numbers start at 1, indexes at 0. The last entry for a card wins and a negative
            // number becomes 0: the pairs (3, 2), (3, 5), (4, -1) give copies[2] = 5 and copies[3]
            // = 0. Cards not listed are set to 0 as well.
            copies[static_cast<std::size_t>(card - 1)] = held < 0 ? 0 : held;
        }
    }
    if (!whole()) {
        return;
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
        QYUserData::cardCopies[k] = copies[k];
    }
    post(notifications::kRefreshCardCopies);
}

// "<#RESULT#>" and "<#BATTLE_RESULT#>" carry the same fields.
void onResult(const char* notification) {
    int win = readInt();
    Progress p = readProgress();
    int gainedExp = readInt();
    int gainedNubi = readInt();
    if (!whole()) {
        return;
    }
    engine::RefPtr<QYGameResultInfoModel> result = QYGameResultInfoModel::createShared();
    {
        // The gains are not added to the user's data. The progress fields overwrite the level,
        // experience and Nubi, while the gains only go into the result handed to the observers.
        QYDataAccess access;
        applyProgress(p);
        result->setIsWin(win != 0);
        result->setGainedExp(gainedExp);
        result->setGainedNubi(gainedNubi);
    }
    post(notification, result.get());
    engine::log("返回游戏结果  %d  %d  %d", win != 0 ? 1 : 0, gainedExp, gainedNubi);
}

// The card number comes off the wire, so its range is tested before it indexes niangCard. Card 4
// looks at niangCard[3]. When nothing was drawn, or the number is out of range, wasOwned is false
// and the collection is not touched.
void onExtractCard() {
    engine::log("抽卡回调");
    int got = readInt();
    int cardNumber = readInt();
    int gatherNumber = readInt();
    if (!whole()) {
        return;
    }
    // The collection update follows this answer, so the collection read
    // now is the one from before the draw.
    const bool wasOwned = got != 0 && cardNumber >= 1 &&
                          cardNumber <= static_cast<int>(QYUserData::niangCard.size()) &&
                          QYUserData::niangCard[static_cast<std::size_t>(cardNumber - 1)].load();
    engine::RefPtr<QYDrawCardResultInfoModel> draw = QYDrawCardResultInfoModel::createShared();
    {
        QYDataAccess access;
        draw->setWasOwned(wasOwned);
        draw->setIsGetCard(got != 0);
        draw->setCardNumber(cardNumber);
        draw->setGatherNumber(gatherNumber);
    }
    engine::log("bnsocket抽卡详情   %d  %d  %d ", got, cardNumber, gatherNumber);
    post(notifications::kGetDrawNiangCardResult, draw.get());
}

void onQueryOnline() {
    // Read with readInt, not readCount: this is a figure to show, not a number of entries that
    // follow, so kMaxCount must not apply to it.
    int count = readInt();
    if (!whole()) {
        return;
    }
    QYPlayerData::onLienNumber = count;
    post(notifications::kRefreshOnlineNumber);
    engine::log("在线人数获取完毕");
}

void onFriends() {
    engine::log("获取好友信息列表");
    int count = readCount();
    engine::log("好友数量 = %d", count);
    // Every entry is read (the stream stays in step); records are made only
    // for as many as the holder can keep.
    std::vector<engine::RefPtr<QYGameFriendInfoModel>> friends;
    for (int i = 0; i < count && whole(); ++i) {
        int uid = readInt();
        std::string name = readName();
        std::string headUrl = readAddress();
        int level = readInt();
        int onlineState = readInt();
        if (friends.size() >= QYUserData::kMaxGameFriends) {
            // Skips only the making of a record. The five fields of this entry have been consumed
            // by now, so the next pass starts at the next friend.
            continue;
        }
        engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
        model->setUid(uid);
        model->setName(name.c_str());
        model->setHeadUrl(headUrl.c_str());
        model->setLevel(level);
        model->setOnlineState(onlineState);
        friends.push_back(std::move(model));
    }
    if (!whole()) {
        return;
    }
    // Counts the friends the table accepted. The difference to the announced count covers both
    // entries skipped while reading and those insertGameFriend turned down: 5 announced and 4
    // accepted logs 1 of 5 dropped.
    int kept = 0;
    {
        QYDataAccess access;
        for (const auto& model : friends) {
            kept += QYUserData::insertGameFriend(model.get()) ? 1 : 0;
        }
    }
    if (kept < count) {
        engine::log("Friends: %d of %d friends dropped; at most %zu are kept", count - kept, count,
                    QYUserData::kMaxGameFriends);
    }
    post(notifications::kRefreshGameFriendList);
}

void onFriendsOnline() {
    int count = readCount();
    // The states are collected first and applied afterwards, so that QYDataAccess is not held
    // while a read blocks on the network, and a message cut short changes no friend.
    std::vector<std::pair<int, int>> states;
    for (int i = 0; i < count && whole(); ++i) {
        int uid = readInt();
        int state = readInt();
        states.emplace_back(uid, state);
    }
    if (!whole()) {
        return;
    }
    QYDataAccess access;
    for (const auto& [uid, state] : states) {
        // Uses find, not the index operator, so a uid that is not in the table is passed over
        // without creating an empty entry for it.
        auto it = QYUserData::gameFriends.find(uid);
        if (it != QYUserData::gameFriends.end()) {
            it->second->setOnlineState(state);
        }
    }
    // An empty or negative count leaves the flag and the observers alone. A positive one signals a
    // change even if none of its uids was found.
    if (count > 0) {
        QYUserData::isRefreshFriendList = true;
        post(notifications::kFriendPresenceChanged);
    }
}

void onFightApply() {
    engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
    int uid = readInt();
    std::string name = readName();
    std::string headUrl = readAddress();
    int level = readInt();
    if (!whole()) {
        return;
    }
    // Filled without a QYDataAccess scope: the object was made in this call and nobody else can
    // reach it before the post.
    inviter->setUid(uid);
    inviter->setName(name.c_str());
    inviter->setHeadUrl(headUrl.c_str());
    inviter->setLevel(level);
    post(notifications::kInviteFightGameWithFriend, inviter.get());
}

// The message has no fields and needs no action, but its tag must stay in the table: without an
// entry dispatch would report it as unknown.
void onFightApplyWait() {}

void onFightRefused() {
    int uid = readInt();
    if (!whole()) {
        return;
    }
    engine::log("拒绝约战");
    engine::log("%d  拒绝约战", uid);
    postNumber(notifications::kRefuseInviteFlageGame, uid);
}

// The account protocol's answer to an invitation, with its reason
// (docs/accounts.md); an unknown reason is taken for a refusal, so the
// waiting alert still closes.
void onFightRefusedWithReason() {
    int uid = readInt();
    int reason = readInt();
    if (!whole()) {
        return;
    }
    engine::log("拒绝约战 %d  reason = %d", uid, reason);
    // This start value serves reason 1 and unknown reasons alike. Reason 5 ends in
    // kFightInviteTooSoon, while a reason of 9 is logged and posted as a plain refusal.
    const char* notification = notifications::kRefuseInviteFlageGame;
    switch (reason) {
        case 1:  // refused by the friend
            break;
        case 2:  // offline or busy
            notification = notifications::kFightInviteUnreachable;
            break;
        case 3:  // the server's time-out
            notification = notifications::kFightInviteUnanswered;
            break;
        case 4:  // cooling down after a refusal
        case 5:  // too many invitations
            notification = notifications::kFightInviteTooSoon;
            break;
        default:
            engine::log("FIGHT_REFUSED: unknown reason %d, taken for a refusal", reason);
            break;
    }
    postNumber(notification, uid);
}

void onFightWithdrawn() {
    int inviterUid = readInt();
    if (!whole()) {
        return;
    }
    engine::log("约战被撤回 %d", inviterUid);
    postNumber(notifications::kFightInviteWithdrawn, inviterUid);
}

// "<#FIGHT_BEGIN#>" and "<#FIGHT_BEGIN_INGAME#>" carry the same fields.
void onFightBegin(const char* logFormat, const char* notification) {
    int difficulty = readInt();
    int roomId = readInt();
    int opponentUid = readInt();
    if (!whole()) {
        return;
    }
    {
        // Difficulty and room are stored before the post, so an observer that starts the fight on
        // the notification already finds them.
        QYDataAccess access;
        QYPlayerData::difficultyLevel = difficulty;
        QYPlayerData::roomIdOfPK = roomId;
    }
    // The format comes from the handler table and is given one int, so it must contain exactly one
    // %d.
    engine::log(logFormat, opponentUid);
    postNumber(notification, opponentUid);
}

void onGameStart() {
    // No notification is posted, so code waiting for the start has to look at this flag.
    QYPlayerData::isReadyOfFriendFightGame = true;
}

void onNowCount() {
    int uidA = readInt();
    int countA = readInt();
    int uidB = readInt();
    int countB = readInt();
    if (!whole()) {
        return;
    }
    QYDataAccess access;
    const int mine = QYUserData::userInfo->getUid();
    const int theirs = QYPlayerData::opponentInfo->getUid();
    const bool mineFirst = uidA == mine && uidB == theirs;
    const bool theirsFirst = uidA == theirs && uidB == mine;
    if (!mineFirst && !theirsFirst) {
        // Counts of another fight (or of nobody) are not the friend's.
        engine::log("NOW_COUNT for %d and %d names not this fight's players (%d, %d); ignored",
                    uidA, uidB, mine, theirs);
        return;
    }
    // The server may name the players in either order; the left count is this player's own. With
    // uid 7 here and 9 opposite, the message 9, 30, 7, 25 gives left 25 and right 30.
    QYPlayerData::leftCleanCountOfPKGame = mineFirst ? countA : countB;
    QYPlayerData::rightCleanCountOfPKGame = mineFirst ? countB : countA;
}

void onGameOver2() {
    post(notifications::kReceiveFriendLeaveInTheGame);
}

void onFightApplyInGame() {
    engine::log("接收到再来一局的对战");
    int uid = readInt();
    // The results are dropped but the reads must stay, in this order: without one of them the
    // following tag would be read from the middle of this message.
    readStr();  // name, head address and level are not used here
    readStr();
    readInt();
    if (!whole()) {
        return;
    }
    postNumber(notifications::kReceiveFriendFightGameAgainInvitation, uid);
}

void onQuitToMenu() {
    int uid = readInt();
    if (!whole()) {
        return;
    }
    engine::log("接收 游戏结束后  对方离开 = %d", uid);
    postNumber(notifications::kReceiveFriendFightOppositeLeave, uid);
}

void onRoomTimeOut() {
    int roomId = readInt();
    if (!whole()) {
        return;
    }
    postNumber(notifications::kReceiveFriendFightRoomTimeOut, roomId);
}

void onAddLightBean() {
    engine::log("添加Nubi");
    // A second share answer simply replaces the remembered balance.
    nubiAtShareAnswer = QYUserData::nubiCount.load();
}

void onReconnectPk() {
    int code = readInt();
    if (!whole()) {
        return;
    }
    engine::log("重连结果 code= %d", code);
    postNumber(notifications::kReceiveFriendFightReconnectResult, code);
}

// --- the account messages (docs/accounts.md) ---

// The login's answers go to the main thread, which sends the next step;
// each names the connection it came on.
template <typename Step>
void onLoginAnswer(Step step) {
    int value = readInt();
    if (!whole()) {
        return;
    }
    // Taken here, on the receive thread, where it names the connection the answer arrived on.
    // Asked for inside the queued function, it could already name a newer connection, and the
    // answer would be credited to the wrong login.
    const std::uint64_t connection = QYBNSocketUitl::connectionId();
    engine::runOnMainThread([step, connection, value] { step(connection, value); });
}

void onChallenge() {
    const int length = readInt();
    // Has to come before the length test. A lost connection makes the length 0, which would
    // otherwise be noted as a stream out of step and count as a protocol failure.
    if (!whole()) {
        return;
    }
    // Only the one expected length is accepted, so the number from the wire never decides how many
    // bytes are requested below.
    if (length != static_cast<int>(AccountLogin::kChallengeBytes)) {
        engine::log("AccountLogin: a challenge of %d bytes; the connection is closed", length);
        QYBNSocketUitl::noteOutOfStep();
        QYBNSocketUitl::closeConnect();
        return;
    }
    std::optional<std::string> challenge = QYBNSocketUitl::receiveBytes(length);
    if (!challenge) {
        return;
    }
    const std::uint64_t connection = QYBNSocketUitl::connectionId();
    engine::runOnMainThread([connection, bytes = std::move(*challenge)] {
        AccountLogin::onChallenge(connection, bytes);
    });
}

void onKicked() {
    int reason = readInt();
    if (!whole()) {
        return;
    }
    // Runs directly on the receiving thread, unlike the login answers, which are queued for the
    // main thread, and passes no connection id.
    AccountLogin::onKicked(reason);
}

void onLinkCode() {
    std::string code = QYTextLimits::name(readStr());
    int validSeconds = readInt();
    if (!whole()) {
        return;
    }
    engine::log("AccountLogin: a link code valid for %d s", validSeconds);
    // Only the code reaches the observers; the validity time is logged and goes no further.
    engine::RefPtr<engine::TextObject> text = engine::TextObject::createShared(code);
    post(notifications::kLinkCode, text.get());
}

// --- friends made by code ---

void postNews(const char* name, QYFriendNews::Fields fields) {
    // Takes over the contents of the fields, so a handler must finish using its own copy before it
    // calls this.
    engine::RefPtr<QYFriendNews> news = QYFriendNews::createShared(std::move(fields));
    post(name, news.get());
}

void onFriendCode() {
    QYFriendNews::Fields fields;
    fields.code = QYTextLimits::name(readStr());
    fields.link = QYTextLimits::address(readStr());
    if (!whole()) {
        return;
    }
    postNews(notifications::kFriendCode, std::move(fields));
}

void onAddFriendAnswer() {
    QYFriendNews::Fields fields;
    fields.result = readInt();
    fields.uid = readInt();
    if (!whole()) {
        return;
    }
    engine::log("添加好友 result=%d uid=%d", fields.result, fields.uid);
    postNews(notifications::kAddFriendAnswer, std::move(fields));
}

// The friends list that follows refreshes the rows; this is the toast.
void onBefriended() {
    QYFriendNews::Fields fields;
    fields.uid = readInt();
    fields.name = readName();
    if (!whole()) {
        return;
    }
    engine::log("新好友 uid=%d", fields.uid);
    postNews(notifications::kBefriended, std::move(fields));
}

// "<#U_FRIENDS#>" only adds and updates: an ended friendship leaves the
// table here.
void onFriendRemoved() {
    QYFriendNews::Fields fields;
    fields.uid = readInt();
    if (!whole()) {
        return;
    }
    engine::log("好友已移除 uid=%d", fields.uid);
    // Removed before the post, so observers that rebuild their list no longer find the friend. The
    // uid is also used here before the fields are moved away below.
    QYUserData::removeGameFriend(fields.uid);
    postNews(notifications::kFriendRemoved, std::move(fields));
}

void onSignedOutOthers() {
    int count = readInt();
    if (!whole()) {
        return;
    }
    postNumber(notifications::kSignedOutOthers, count);
}

// The follow API's result codes (docs/accounts.md).
void onFollow() {
    // The outcome is only logged: no data changes and no notification is posted, whatever the
    // result.
    int result = readInt();
    int uid = readInt();
    if (!whole()) {
        return;
    }
    if (result == 0) {
        engine::log("QYMessageDispatcher: the follow of uid %d is recorded", uid);
    } else {
        engine::log("QYMessageDispatcher: the follow of uid %d was refused (result %d)", uid,
                    result);
    }
}

using Handler = void (*)();

const std::unordered_map<std::string_view, Handler>& handlers() {
    // Built on first use and deliberately never deleted, so a receive thread still running while
    // the program exits does not meet a destroyed table. The keys are views, not copies: each must
    // refer to text that lives as long as the table, as string literals do. Entries are plain
    // function pointers, so a lambda here cannot capture anything.
    static const auto* table = new std::unordered_map<std::string_view, Handler>{
        {"<#OK#>", onOk},
        {"<#GET_USER_INFO#>", onGetUserInfo},
        {"<#REFRESH_INFO#>", onRefreshInfo},
        {"<#REFRESH_BEAN#>", onRefreshBean},
        {"<#GET_RANDOM_PLAYER#>", onGetRandomPlayer},
        {"<#NIANG_CARD#>", onNiangCard},
        {"<#RESULT#>", [] { onResult(notifications::kGetStandAloneGameResult); }},
        {"<#EXTRACT_CARD#>", onExtractCard},
        {"<#CARD_COPIES#>", onCardCopies},
        {"<#QUERY_ONLINE#>", onQueryOnline},
        {"<#U_FRIENDS#>", onFriends},
        {"<#F_ONLINE#>", onFriendsOnline},
        {"<#FIGHT_APPLY#>", onFightApply},
        {"<#FIGHT_APPLY_WAIT#>", onFightApplyWait},
        {"<#FIGHT_UN_AGREE#>", onFightRefused},
        {"<#FIGHT_REFUSED#>", onFightRefusedWithReason},
        {"<#FIGHT_WITHDRAWN#>", onFightWithdrawn},
        {"<#FIGHT_BEGIN#>",
         [] { onFightBegin("开始对战  对方id== %d", notifications::kAgreeInviteFlageGame); }},
        {"<#GAME_START#>", onGameStart},
        {"<#NOW_COUNT#>", onNowCount},
        {"<#BATTLE_RESULT#>", [] { onResult(notifications::kGetFriendFightGameResult); }},
        {"<#GAME_OVER2#>", onGameOver2},
        {"<#FIGHT_APPLY_INGAME#>", onFightApplyInGame},
        {"<#FIGHT_BEGIN_INGAME#>",
         [] {
             onFightBegin("再来一局  对方id== %d",
                          notifications::kReceiveFriendFightGameAgainReadyStart);
         }},
        {"<#QUIT_TO_MENU#>", onQuitToMenu},
        {"<#ROOM_TIME_OUT#>", onRoomTimeOut},
        {"<#ADD_LIGHT_BEAN#>", onAddLightBean},
        {"<#RECONNECT_PK#>", onReconnectPk},
        {"<#CHALLENGE#>", onChallenge},
        {"<#PROVED#>", [] { onLoginAnswer(&AccountLogin::onProved); }},
        {"<#NEW_ACCOUNT#>", [] { onLoginAnswer(&AccountLogin::onAccountMade); }},
        {"<#LINKED#>", [] { onLoginAnswer(&AccountLogin::onLinked); }},
        {"<#LINK_REFUSED#>", [] { onLoginAnswer(&AccountLogin::onLinkRefused); }},
        {"<#PROOF_REFUSED#>", [] { onLoginAnswer(&AccountLogin::onProofRefused); }},
        {"<#KICKED#>", onKicked},
        {"<#LINK_CODE#>", onLinkCode},
        {"<#LINK_USED#>", [] { post(notifications::kLinkUsed); }},
        {"<#LINK_EXPIRED#>", [] { post(notifications::kLinkExpired); }},
        {"<#SIGNED_OUT#>", onSignedOutOthers},
        {"<#FRIEND_CODE#>", onFriendCode},
        {"<#ADD_FRIEND#>", onAddFriendAnswer},
        {"<#BEFRIENDED#>", onBefriended},
        {"<#FRIEND_REMOVED#>", onFriendRemoved},
        {"<#FOLLOW#>", onFollow},
    };
    return *table;
}

}  // namespace

// False means the tag is unknown and nothing was read after it; as the length of its fields cannot
// be known, the caller cannot skip to the next message. True means only that a handler ran, not
// that its message arrived whole.
bool QYMessageDispatcher::dispatch(const std::string& tag) {
    const auto& table = handlers();
    auto it = table.find(tag);
    if (it == table.end()) {
        return false;
    }
    // The share answer is exempt from the clearing below, which would otherwise erase the balance
    // its handler has just remembered.
    const bool shareAnswer = tag == "<#ADD_LIGHT_BEAN#>";
    it->second();
    // A cut message may be read again (QYMessageStream): only a whole one
    // is the message after the share answer.
    if (!shareAnswer && whole()) {
        // Limits the grant to the very next message: after a share answer at 120, a
        // "<#NIANG_CARD#>" clears the memory, and a later balance of 150 is posted as an ordinary
        // refresh. When the next message is the balance itself, its handler has already used the
        // value.
        nubiAtShareAnswer.reset();
    }
    return true;
}
