// The invitation alerts: the countdown, its correction after a background
// stay, the inviter's sign states and the invitee's answers and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/QYUserInfoModel.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "tests/match/MatchFixture.h"
#include "tests/support/NodeSearch.h"

namespace {

using mivo::test::centre;

constexpr double kShowSeconds = 18.0 / 60.0;  // "showAnimation": frames 0–18 at 60/s
constexpr double kHideSeconds = 12.0 / 60.0;  // "hideAnimation": frames 20–32
// Added after a wait so the clock stands just past a tick, not on it; it must also stay below
// kHideSeconds, or a hide that has just begun would be over before a test looks at it.
constexpr double kSlack = 0.05;               // well inside one timer interval

// A missing sprite or texture gives "", so a comparison with a file name fails as an ordinary
// expectation and nothing null is dereferenced.
std::string keyOf(engine::Sprite* sprite) {
    return sprite != nullptr && sprite->getTexture() != nullptr ? sprite->getTexture()->getKey()
                                                                : "";
}

enum class Kind { Inviter, Invitee };

class InvitationAlertTest : public matchtest::MatchFixture {
  protected:
    // The base fixture is set up first, then the scene is made and running before a test adds an
    // alert. Uid 2 is the number the invitee's answers are expected to carry, and level 7 must
    // appear as "Lv.7".
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        friendInfo = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
        friendInfo->setUid(2);
        friendInfo->setName("小明");
        friendInfo->setLevel(7);
        friendInfo->setHeadUrl("nopic");
    }

    /// A hidden alert of that kind on the scene, as its owners make them.
    QYInvitationAlertLayer* make(Kind kind) {
        QYInvitationAlertLayer* alert = nullptr;
        if (kind == Kind::Inviter) {
            alert = QYGameInviterAlertLayer::create();
        } else {
            alert = QYGameInviteeAlertLayer::create();
        }
        EXPECT_NE(alert, nullptr);
        alert->setVisible(false);
        // The callback counts for every alert built here, so a test with several alerts, or
        // several rounds, zeroes the counter before the part it measures.
        alert->setupDisappearCallback([this] { ++disappeared; });
        scene->addChild(alert, 100);
        return alert;
    }

    /// Shown, and `seconds` into the countdown.
    void showAndCount(QYInvitationAlertLayer* alert, double seconds) {
        alert->showAlertWithUserInfo(friendInfo.get());
        advance(kShowSeconds + seconds + kSlack);
    }

    static void post(const char* name) {
        engine::NotificationCenter::getInstance().postNotification(name);
    }
    /// The application leaves for `seconds` of wall-clock time and comes
    /// back; the frame loop is stopped meanwhile, so no frame runs.
    void stayInBackground(int seconds) {
        post(notifications::kAppDidEnterBackground);
        wallClock.addSeconds(seconds);
        post(notifications::kAppWillEnterForeground);
        frame();  // the loop restarts: the queued work runs
    }

    static std::string label(QYInvitationAlertLayer* alert) {
        return alert->getTimeText()->getString();
    }

    engine::Scene* scene = nullptr;
    engine::RefPtr<QYUserInfoModel> friendInfo;
    int disappeared = 0;
};

// Each test of this suite runs once per kind and goes through the common base class, so both
// alerts must keep the same countdown rules.
class BothAlertsTest : public InvitationAlertTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(BothAlertsTest, ACountdownLeftAloneTicksEverySecondAndHidesAtEleven) {
    QYInvitationAlertLayer* alert = make(GetParam());
    disappeared = 0;
    alert->showAlertWithUserInfo(friendInfo.get());
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->getNameText()->getString(), "小明");
    EXPECT_EQ(alert->getLevelText()->getString(), "Lv.7");
    advance(kShowSeconds);
    // The show animation has just ended: the tick timer is scheduled, but its first second has not
    // passed.
    EXPECT_EQ(label(alert), "10");
    EXPECT_TRUE(alert->isScheduled(alert->getCountDownTimerName()));

    advance(1.0 + kSlack);
    EXPECT_EQ(label(alert), "9");
    EXPECT_NEAR(alert->getProgressBar()->getPercentage(), 90.0f, 1.0f);
    // This completes ten ticks, 10 down to 0. Zero stays on screen for a full second, and only the
    // eleventh tick starts the hide animation.
    advance(9.0);
    EXPECT_EQ(label(alert), "0");
    EXPECT_FALSE(alert->getHideTimeline()->isPlaying());
    advance(1.0);
    EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
    // Starting the hide does not make the alert invisible. Visibility and the disappear callback
    // wait for the 0.2 s animation to finish.
    EXPECT_TRUE(alert->isVisible());
    advance(kHideSeconds + kSlack);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(disappeared, 1);
    // Reset for the next showing.
    EXPECT_EQ(label(alert), "10");
    EXPECT_EQ(alert->getRemainingTime(), 10);
    EXPECT_FLOAT_EQ(alert->getProgressBar()->getPercentage(), 100.0f);
    EXPECT_FALSE(alert->isScheduled(alert->getCountDownTimerName()));
}

TEST_P(BothAlertsTest, ABackgroundStayIsTakenOffTheRemainingSeconds) {
    struct Case {
        int countedBeforeLeaving;  // ticks before the app left
        int secondsAway;
        bool hidden;  // on return
        int remaining;
    };
    const Case cases[] = {
        {3, 4, false, 3},   // 7 left, 4 s away: 3 and a 30 % bar
        {3, 6, false, 1},   // one second left
        {3, 7, true, 0},    // exactly what remained: hidden
        {3, 30, true, 0},   // far longer
        {0, 0, false, 10},  // a blink: nothing lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.countedBeforeLeaving << " counted, away " << c.secondsAway << " s");
        // Every case gets a fresh alert, removed again at the end of the loop, so that one from an
        // earlier case can't answer the notifications posted for the next.
        QYInvitationAlertLayer* alert = make(GetParam());
        showAndCount(alert, c.countedBeforeLeaving);
        // The later expectations are worked out from this number, so the test stops here if it is
        // wrong: 3 counted leaves 7, and 4 s away then leaves 3.
        ASSERT_EQ(alert->getRemainingTime(), 10 - c.countedBeforeLeaving);
        disappeared = 0;
        stayInBackground(c.secondsAway);
        if (c.hidden) {
            // When the stay uses up what was left, the return starts the normal hide animation.
            // Being away 30 s instead of 7 changes nothing: there is still one callback.
            EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
            advance(kHideSeconds + kSlack);
            EXPECT_FALSE(alert->isVisible());
            EXPECT_EQ(disappeared, 1);
        } else {
            EXPECT_TRUE(alert->isVisible());
            EXPECT_EQ(label(alert), std::to_string(c.remaining));
            EXPECT_NEAR(alert->getProgressBar()->getPercentage(), c.remaining * 10.0f, 0.5f);
            // The countdown goes on from there.
            advance(1.0 + kSlack);
            EXPECT_EQ(label(alert), std::to_string(c.remaining - 1));
            // With 3 left, the line above took it to 2, and three more seconds bring 1, 0 and the
            // hide. The small surplus from the slacks must stay under the 0.2 s of the animation
            // for isPlaying to hold still.
            advance(c.remaining);
            EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
        }
        alert->removeFromParent();
    }
}

// The entry time is written and cleared inside the notification itself, so it can be read without
// running a frame; 0 means that no stay is being measured. Had the second notification replaced
// the first time, only 2 s would come off and the label would show 6, not 3.
TEST_P(BothAlertsTest, ASecondBackgroundNotificationKeepsTheFirstEntryTime) {
    QYInvitationAlertLayer* alert = make(GetParam());
    showAndCount(alert, 2);
    post(notifications::kAppDidEnterBackground);
    const int first = alert->getEnterBackgroundTime();
    EXPECT_NE(first, 0);
    wallClock.addSeconds(3);
    post(notifications::kAppDidEnterBackground);
    EXPECT_EQ(alert->getEnterBackgroundTime(), first);
    wallClock.addSeconds(2);
    post(notifications::kAppWillEnterForeground);
    EXPECT_EQ(alert->getEnterBackgroundTime(), 0);
    frame();
    EXPECT_EQ(label(alert), "3");  // 8 left, 5 s away in all
}

TEST_P(BothAlertsTest, AHiddenAlertIgnoresTheBackground) {
    QYInvitationAlertLayer* alert = make(GetParam());
    stayInBackground(5);
    EXPECT_EQ(alert->getEnterBackgroundTime(), 0);
    EXPECT_FALSE(alert->isVisible());
    alert->hideAlert();  // a late hide on a hidden alert changes nothing
    frame();
    EXPECT_FALSE(alert->isVisible());
    // The full count shows that the 5 s away were not taken from an alert that wasn't counting.
    EXPECT_EQ(label(alert), "10");
}

TEST_P(BothAlertsTest, AnAlertHidingWhenTheAppLeftIsHiddenAtOnceOnReturn) {
    QYInvitationAlertLayer* alert = make(GetParam());
    showAndCount(alert, 1);
    alert->hideAlert();
    // The hide animation is playing only after this frame, and the case needs it under way when
    // the application leaves.
    frame();
    ASSERT_TRUE(alert->getHideTimeline()->isPlaying());
    disappeared = 0;
    stayInBackground(1);
    // The rest of the animation is skipped: one frame after the return the alert is invisible, its
    // timeline is paused and the callback has run once.
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(alert->getHideTimeline()->isPaused());
    EXPECT_EQ(disappeared, 1);
    // It shows again from the start.
    showAndCount(alert, 1);
    EXPECT_TRUE(alert->isVisible());
    // A 9 after one tick proves the count went back to 10. Carried on from the earlier 9 it would
    // read 8.
    EXPECT_EQ(label(alert), "9");
}

// The generator gives the test names a readable ending in place of the index 0 or 1.
INSTANTIATE_TEST_SUITE_P(Alerts, BothAlertsTest, ::testing::Values(Kind::Inviter, Kind::Invitee),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Inviter ? "Inviter" : "Invitee";
                         });

// --- the inviter's sign ----------------------------------------------------------

TEST_F(InvitationAlertTest, TheInviterShowsEachAnswerForItsTimeBeforeHiding) {
    struct Case {
        int state;
        float delay;
        const char* sign;
        const char* hint;  // "" hidden
    };
    const Case cases[] = {
        {QYGameInviterAlertLayer::kSignAgreed, 0.3f, "images/alertL_sign_agree.png", ""},
        {QYGameInviterAlertLayer::kSignRefused, 1.0f, "images/alertL_sign_refuse.png",
         "images/alertL_txt_refuse.png"},
    };
    // The cast is valid because make builds exactly this type for Kind::Inviter. The same alert
    // serves both cases, so the second also depends on the reset done by the first hide.
    auto* alert = static_cast<QYGameInviterAlertLayer*>(make(Kind::Inviter));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        // Two ticks leave 8 s on the countdown, far more than either delay, so the hide seen below
        // comes from the delay.
        showAndCount(alert, 2);
        EXPECT_EQ(keyOf(alert->getSign()), "images/alertL_sign_wait.png");
        EXPECT_EQ(keyOf(alert->getHint()), "images/alertL_txt_wait.png");
        alert->setupSignState(c.state);
        alert->hideAlertWithDelay(c.delay);
        // The pictures change within setupSignState itself; no frame is needed in between.
        EXPECT_EQ(keyOf(alert->getSign()), c.sign);
        EXPECT_EQ(alert->getHint()->isVisible(), std::string(c.hint) != "");
        if (alert->getHint()->isVisible()) {
            EXPECT_EQ(keyOf(alert->getHint()), c.hint);
        }
        // The delay is checked from both sides: for 0.3 s, nothing is playing at 0.25 s and the
        // hide is playing at 0.35 s.
        advance(c.delay - kSlack);
        EXPECT_FALSE(alert->getHideTimeline()->isPlaying());
        advance(2 * kSlack);
        EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
        advance(kHideSeconds + kSlack);
        EXPECT_FALSE(alert->isVisible());
        // Every hide puts the waiting sign back.
        EXPECT_EQ(alert->getSignState(), QYGameInviterAlertLayer::kSignWaiting);
        EXPECT_EQ(keyOf(alert->getSign()), "images/alertL_sign_wait.png");
        EXPECT_TRUE(alert->getHint()->isVisible());
    }
}

// Agreeing hides the hint without changing its picture, so when state 5 makes the hint visible
// again it still carries the waiting text beside the agree sign.
TEST_F(InvitationAlertTest, AnUnknownSignStateShowsTheHintAndKeepsThePictures) {
    auto* alert = static_cast<QYGameInviterAlertLayer*>(make(Kind::Inviter));
    alert->setupSignState(QYGameInviterAlertLayer::kSignAgreed);
    ASSERT_FALSE(alert->getHint()->isVisible());
    alert->setupSignState(5);
    EXPECT_TRUE(alert->getHint()->isVisible());
    EXPECT_EQ(keyOf(alert->getSign()), "images/alertL_sign_agree.png");
    EXPECT_EQ(keyOf(alert->getHint()), "images/alertL_txt_wait.png");
}

TEST_F(InvitationAlertTest, AnAnsweredInviterHidesOnReturnFromTheBackground) {
    auto* alert = static_cast<QYGameInviterAlertLayer*>(make(Kind::Inviter));
    showAndCount(alert, 1);
    alert->setupSignState(QYGameInviterAlertLayer::kSignRefused);
    alert->hideAlertWithDelay(1.0f);
    // No frames run while away, so the 1 s delay has not elapsed by itself. The countdown would
    // still have about 8 s left, so it is the given answer that makes the return cancel the
    // pending timer and start the hide.
    stayInBackground(1);
    EXPECT_FALSE(alert->isScheduled(QYGameInviterAlertLayer::kTimerRefuseToHide));
    EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
}

// --- the invitee's answers -------------------------------------------------------

class InviteeAlertTest : public InvitationAlertTest {
  protected:
    // Builds the alert through its factory, which puts it on the scene and shows it; the tests
    // need no further call. Each answer is recorded as a pair of agreed and inviter uid.
    QYGameInviteeAlertLayer* invite() {
        return QYGameInviteeAlertLayer::makeInviteeAlert(scene, friendInfo.get(),
                                                         [this](bool agreed, int uid) {
                                                             answers.push_back({agreed, uid});
                                                         });
    }
    // Looks through the scene's direct children, so an alert that is invisible or still animating
    // counts until it is removed.
    int aliveAlerts() const {
        int count = 0;
        for (engine::Node* child : scene->getChildren()) {
            count += dynamic_cast<QYGameInviteeAlertLayer*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }

    // One entry per callback, in order of arrival; the size therefore shows a doubled answer as
    // well as a missing one.
    std::vector<std::pair<bool, int>> answers;
};

TEST_F(InviteeAlertTest, EachButtonReportsItsAnswerOnceAndTheAlertGoes) {
    struct Case {
        bool agree;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.agree ? "agree" : "refuse");
        answers.clear();
        audio().clearCalls();
        QYGameInviteeAlertLayer* alert = invite();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getLocalZOrder(), QYGameInviteeAlertLayer::kZOrder);
        EXPECT_TRUE(logs.contains("alert  == "));
        advance(kShowSeconds + 1.0);
        engine::Button* button = c.agree ? alert->getAgreeButton() : alert->getRefuseButton();
        // The point is taken once, while the button has its full size, so the second press lands
        // on the same spot although the alert is already hiding.
        const engine::Vec2 at = centre(button);
        window().tap(at);
        EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
        frame();
        window().tap(at);  // a second press while it shrinks away
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], std::make_pair(c.agree, 2));
        advance(kHideSeconds + kSlack);
        // Nothing in the test removes the alert: it leaves the scene by itself once the hide
        // animation is over.
        EXPECT_EQ(aliveAlerts(), 0);
        EXPECT_TRUE(logs.contains("this  alert  == "));
    }
}

TEST_F(InviteeAlertTest, ARunOutCountdownRemovesTheAlertWithoutAnAnswer) {
    invite();
    // The whole life of an unanswered alert: 0.3 s to show, eleven ticks, 0.2 s to hide.
    advance(kShowSeconds + 11.0 + kHideSeconds + kSlack);
    EXPECT_EQ(aliveAlerts(), 0);
    EXPECT_TRUE(answers.empty());
}

TEST_F(InviteeAlertTest, ASecondInvitationGetsItsOwnAlert) {
    QYGameInviteeAlertLayer* first = invite();
    advance(3.0);
    friendInfo->setUid(3);
    QYGameInviteeAlertLayer* second = invite();
    EXPECT_NE(first, second);
    EXPECT_EQ(aliveAlerts(), 2);
    // The first alert is now 11.55 s old and gone. The second is 8.55 s old, so it has 2 s left
    // and can still be answered.
    advance(kShowSeconds + 8.0 + kHideSeconds + kSlack);
    EXPECT_EQ(aliveAlerts(), 1);  // the first ran out
    EXPECT_EQ(second->getInviterUid(), 3);
    window().tap(centre(second->getAgreeButton()));
    ASSERT_EQ(answers.size(), 1u);
    // The answer carries uid 3, so it belongs to the second invitation and not to the one that ran
    // out.
    EXPECT_EQ(answers[0], std::make_pair(true, 3));
}

// The background work hides an alert whose hide animation was playing; its
// owner removes it, which destroys it. The foreground work queued behind must
// not reach it (under ASan a stale pointer there is a use after free).
TEST_F(InviteeAlertTest, WorkQueuedForARemovedAlertDoesNothing) {
    QYGameInviteeAlertLayer* alert = invite();
    advance(kShowSeconds + 2.0);
    window().tap(centre(alert->getRefuseButton()));
    frame();
    ASSERT_TRUE(alert->getHideTimeline()->isPlaying());
    // Both notifications are posted before a frame runs, so both pieces of work wait in the queue
    // together and the first can destroy the alert before the second has its turn.
    post(notifications::kAppDidEnterBackground);
    wallClock.addSeconds(3);
    post(notifications::kAppWillEnterForeground);
    frame();  // background work: hidden and removed; then the foreground work
    EXPECT_EQ(aliveAlerts(), 0);
    // Gives anything still scheduled time to run; the refusal tapped above must remain the only
    // answer.
    advance(2.0);
    EXPECT_EQ(answers.size(), 1u);
}

// Either missing argument gives nullptr, and with a valid scene but no inviter nothing is left
// behind among its children.
TEST_F(InviteeAlertTest, NoAlertWithoutAParentOrAnInviter) {
    EXPECT_EQ(QYGameInviteeAlertLayer::makeInviteeAlert(nullptr, friendInfo.get(), {}), nullptr);
    EXPECT_EQ(QYGameInviteeAlertLayer::makeInviteeAlert(scene, nullptr, {}), nullptr);
    EXPECT_EQ(aliveAlerts(), 0);
}

}  // namespace
