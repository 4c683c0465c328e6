// The incoming stream of an event-driven connection: messages whose bytes
// arrive in pieces are dispatched once, whole, exactly as if they had come
// at once.

#include <string>
#include <thread>
#include <vector>

#include "NetFixture.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/MainThread.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYMessageDispatcher.h"
#include "net/QYMessageStream.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

// Runs the stream without a socket: a test feeds bytes on its own thread, then reads what they did
// from the recorder and the static player data. Both outlive a single stream, so a test that
// compares several runs calls reset() between them.
class MessageStream : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests read the recorder straight after feed(), with no wait and no draining of the
        // queue, so this thread has to count as the main one.
        engine::MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
        resetPlayerDataForTest();
        QYNetControl::setupNetworkNotificationSwitch(true);
        recorder = std::make_unique<Recorder>();
    }
    void TearDown() override {
        // The recorder goes first because its observers hold a pointer to it. The queue is emptied
        // after that, so nothing left in it reaches the next test.
        recorder.reset();
        engine::MainThreadQueue::instance().clear();
    }
    /// Starts again from fresh player data and no notifications.
    void reset() {
        resetPlayerDataForTest();
        recorder->clear();
    }
    /// What the messages did: every notification with its text, and the
    /// player data they write.
    std::string outcome() const {
        // Two runs are equal when these texts are equal, so the order of the notifications counts
        // as well as their number. The player data is included because some messages, such as
        // NOW_COUNT, have no notification in the expected lists.
        std::string out;
        for (const Posted& p : recorder->all()) {
            out += p.name + "(" + p.text + ") ";
        }
        QYUserInfoModel* me = QYUserData::userInfo;
        out += "| me " + me->getName() + " " + me->getHeadUrl() + " " +
               std::to_string(me->getLevel()) + " " + std::to_string(QYUserData::nubiCount.load());
        out += " | opponent " + std::to_string(QYPlayerData::opponentInfo->getUid()) + " " +
               QYPlayerData::opponentInfo->getName();
        // Only the size of the friend list goes in, so a friend with a wrong field would not show
        // up here.
        out += " | friends " + std::to_string(QYUserData::gameFriends.size());
        out += " | cards";
        for (bool owned : QYUserData::niangCard) {
            out += owned ? " 1" : " 0";
        }
        out += " | counts " + std::to_string(QYPlayerData::leftCleanCountOfPKGame) + " " +
               std::to_string(QYPlayerData::rightCleanCountOfPKGame);
        return out;
    }

    std::unique_ptr<Recorder> recorder;
    engine::LogCapture logs;
};

// The list in `posted` is written by hand and checked against the uncut run only. That run's
// outcome() then becomes the reference for the cut ones.
struct Conversation {
    const char* what;
    std::string bytes;
    std::vector<std::string> posted;  // notification names, in order
};

// The texts include multi-byte characters, so some cuts fall inside a character. In the share case
// RAV_ShareNubiGranted is expected last, after the second balance, although ADD_LIGHT_BEAN comes
// before that balance on the wire. Messages that post nothing, such as GAME_START and OK, have no
// entry in the lists.
std::vector<Conversation> conversations() {
    return {
        {"texts and ints",
         T("<#GET_USER_INFO#>") + T("小明") + T("http://h/1.png") + I(4) + I(30) + I(200) + I(77) +
             T("<#REFRESH_BEAN#>") + I(90),
         {"RAV_RefreshUserInfo", "RAV_RefreshUserNubiCount"}},
        {"repeated fields and an empty text",
         T("<#U_FRIENDS#>") + I(2) + I(5) + T("甲") + I(0) + I(3) + I(1) + I(6) + T("乙") + T("h") +
             I(4) + I(0) + T("<#NIANG_CARD#>") + I(3) + I(1) + I(4) + I(10),
         {"RAV_RefreshGameFriendList", "RAV_RefreshUserNiangCard"}},
        {"the share answer and the balance right after it",
         T("<#REFRESH_BEAN#>") + I(100) + T("<#ADD_LIGHT_BEAN#>") + T("<#REFRESH_BEAN#>") + I(120),
         {"RAV_RefreshUserNubiCount", "RAV_RefreshUserNubiCount", "RAV_ShareNubiGranted"}},
        {"messages without fields between others",
         T("<#GAME_START#>") + T("<#NOW_COUNT#>") + I(0) + I(3) + I(9) + I(5) + T("<#OK#>") +
             T("<#GET_RANDOM_PLAYER#>") + I(99) + T("对手") + T("nopic") + I(8) + I(5) + I(9) +
             I(1) + I(2) + I(3) + I(4) + I(5) + I(6) + I(7) + T("<#GAME_OVER2#>"),
         {"RAV_GetRandomMatchUserInfo", "RAV_ReceiveFriendLeaveInTheGame"}},
        {"results",
         T("<#BATTLE_RESULT#>") + I(1) + I(2) + I(3) + I(4) + I(5) + I(6) + I(7) +
             T("<#FIGHT_UN_AGREE#>") + I(12),
         {"RAV_GetFriendFightGameResult", "RAV_RefuseInviteFlageGame"}},
    };
}

// Keeps order and duplicates, so comparing the result with an expected list also catches a
// notification posted twice.
std::vector<std::string> names(const std::vector<Posted>& posted) {
    std::vector<std::string> out;
    out.reserve(posted.size());
    for (const Posted& p : posted) {
        out.push_back(p.name);
    }
    return out;
}

TEST_F(MessageStream, ASplitAtEveryByteDispatchesAsTheWholeDoes) {
    for (const Conversation& c : conversations()) {
        reset();
        {
            QYMessageStream stream;
            ASSERT_TRUE(stream.feed(c.bytes)) << c.what;
            EXPECT_EQ(stream.pending(), 0u) << c.what;
        }
        EXPECT_EQ(names(recorder->all()), c.posted) << c.what;
        const std::string whole = outcome();

        // Both pieces are non-empty, so n bytes give n - 1 cuts. An int takes four bytes, so in a
        // conversation that ends with one the last three cuts fall inside it.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            reset();
            QYMessageStream stream;
            ASSERT_TRUE(stream.feed(std::string_view(c.bytes).substr(0, cut))) << c.what;
            ASSERT_TRUE(stream.feed(std::string_view(c.bytes).substr(cut))) << c.what;
            EXPECT_EQ(stream.pending(), 0u) << c.what << " cut at " << cut;
            EXPECT_EQ(outcome(), whole) << c.what << " cut at " << cut;
        }

        reset();
        QYMessageStream stream;
        // Here a message stays incomplete over many feeds instead of one, and the view points at a
        // loop variable that changes each turn, so the stream can't rely on the caller's bytes
        // after feed() returns.
        for (char byte : c.bytes) {
            ASSERT_TRUE(stream.feed(std::string_view(&byte, 1))) << c.what;
        }
        EXPECT_EQ(outcome(), whole) << c.what << " one byte at a time";
    }
}

// Stops one byte short of the end, where the tag and both texts are complete and just the last int
// is not.
TEST_F(MessageStream, ACutMessageWaitsWithNothingPosted) {
    const std::string message =
        T("<#GET_USER_INFO#>") + T("小明") + T("u") + I(4) + I(30) + I(200) + I(77);
    QYMessageStream stream;
    ASSERT_TRUE(stream.feed(std::string_view(message).substr(0, message.size() - 1)));
    // The complete fields still count as pending: nothing is taken from the stream until the whole
    // message is there.
    EXPECT_EQ(stream.pending(), message.size() - 1);
    EXPECT_TRUE(recorder->all().empty());
    EXPECT_EQ(QYUserData::userInfo->getName(), "");
    ASSERT_TRUE(stream.feed(std::string_view(message).substr(message.size() - 1)));
    EXPECT_EQ(recorder->count("RAV_RefreshUserInfo"), 1);
    EXPECT_EQ(QYUserData::userInfo->getName(), "小明");
}

// Both limits are inclusive. Each case sends a length or count and none of what it announces, so
// the stream has to decide from the number alone.
TEST_F(MessageStream, LengthAndCountLimitsEndTheStreamOnlyPastThem) {
    struct Case {
        const char* what;
        std::string start;  // the beginning of a message, cut after it
        bool ends;
    };
    const Case cases[] = {
        {"a text at the longest length waits", I(QYBNSocketUitl::kMaxTextLength), false},
        {"a text one past it ends", I(QYBNSocketUitl::kMaxTextLength + 1), true},
        {"a negative text length ends", I(-1), true},
        {"a count at the bound waits", T("<#U_FRIENDS#>") + I(QYMessageDispatcher::kMaxCount),
         false},
        {"a count one past it ends", T("<#U_FRIENDS#>") + I(QYMessageDispatcher::kMaxCount + 1),
         true},
    };
    for (const Case& c : cases) {
        reset();
        QYMessageStream stream;
        // The return value of feed() and ended() have to agree: false from feed() means the stream
        // is over, not that it needs more bytes.
        EXPECT_EQ(stream.feed(c.start), !c.ends) << c.what;
        EXPECT_EQ(stream.ended(), c.ends) << c.what;
        if (c.ends) {
            // Whatever follows an end is dropped.
            EXPECT_FALSE(stream.feed(T("<#REFRESH_BEAN#>") + I(5))) << c.what;
            EXPECT_EQ(recorder->count("RAV_RefreshUserNubiCount"), 0) << c.what;
        } else {
            EXPECT_EQ(stream.pending(), c.start.size()) << c.what;  // kept for the rest
        }
    }
}

// The stream has no field list for an unknown tag and so can't skip its fields. This one carries
// none, so the next text is a real tag; if an int followed, it would be read as the length of the
// next tag.
TEST_F(MessageStream, AnUnknownTagIsConsumedAndTheNextTextReadAsATag) {
    QYMessageStream stream;
    ASSERT_TRUE(stream.feed(T("<#NOT_A_TAG#>") + T("<#REFRESH_BEAN#>") + I(33)));
    EXPECT_EQ(stream.pending(), 0u);
    EXPECT_EQ(QYUserData::nubiCount.load(), 33);
}

}  // namespace
}  // namespace nettest
