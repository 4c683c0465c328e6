/*
 * Plays a match in frame steps: prints both sides' clears, touches pairs on the board, then works
 * through the card panel and the result overlay. step runs cardStep or boardStep by what is
 * visible, and the caller runs resultStep when step returns Result. All share the caller's wait,
 * which is tested and refilled here but has to be counted down by the caller. Results and cards
 * come in by notification through reports_, under its mutex. reset has to run between matches to
 * clear match_ and the report flags, while explore_ lasts the whole run.
 */
#include "app/session/AutoPlayerMatch.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "app/session/Hands.h"
#include "board/BoardModel.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/ui/Button.h"
#include "match/GameOverLayer.h"
#include "match/MatchScreen.h"
#include "net/NotificationNames.h"

namespace {

constexpr int kPairs = MatchScreen::kPairCount;
constexpr int kDrawCost = 50;  // a card draw needs at least this much Nubi
constexpr float kSettle = 1.0f;
constexpr float kCardAnswerTimeOut = 10.0f;

// Cell `index` of the board, counted column by column.
BoardVec2 cellAt(int index) {
    const int column = index / BoardModel::kGridHeight;
    const int row = index % BoardModel::kGridHeight;
    return {static_cast<float>(column), static_cast<float>(row)};
}

std::string outOf(int n) {
    return std::to_string(n) + "/" + std::to_string(kPairs);
}

}  // namespace

// What the notifications reported; filled on the receive thread.
struct AutoPlayerMatch::Reports {
    std::mutex mutex;
    bool hasResult = false;
    bool win = false;
    int exp = 0;
    int nubi = 0;
    // An answer has come; gotCard tells whether it held a card.
    bool hasCard = false;
    bool gotCard = false;
    int cardNumber = 0;
};

AutoPlayerMatch::AutoPlayerMatch(const Hands& hands, const AutoplayPlan& plan)
    : hands_(hands),
      pairSeconds_(static_cast<float>(plan.pace)),
      reports_(std::make_shared<Reports>()) {
    explore_.on = plan.explore;
    auto& center = engine::NotificationCenter::getInstance();
    // The callbacks hold the record, not this: one still running on the receive thread while the
    // object goes away writes into live memory.
    std::shared_ptr<Reports> reports = reports_;
    const auto takeResult = [reports](engine::Ref* object) {
        auto* result = dynamic_cast<QYGameResultInfoModel*>(object);
        if (result == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(reports->mutex);
        reports->hasResult = true;
        reports->win = result->getIsWin();
        reports->exp = result->getGainedExp();
        reports->nubi = result->getGainedNubi();
    };
    center.addObserver(this, notifications::kGetStandAloneGameResult, takeResult);
    center.addObserver(this, notifications::kGetFriendFightGameResult, takeResult);
    center.addObserver(this, notifications::kGetDrawNiangCardResult,
                       [reports](engine::Ref* object) {
                           auto* draw = dynamic_cast<QYDrawCardResultInfoModel*>(object);
                           if (draw == nullptr) {
                               return;
                           }
                           std::lock_guard<std::mutex> lock(reports->mutex);
                           reports->hasCard = true;
                           reports->gotCard = draw->getIsGetCard();
                           reports->cardNumber = draw->getCardNumber();
                       });
}

AutoPlayerMatch::~AutoPlayerMatch() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

void AutoPlayerMatch::reset() {
    match_ = {};
    std::lock_guard<std::mutex> lock(reports_->mutex);
    // Only the flags are cleared, as the other fields are read only after their flag is set.
    // Called late, this would drop a result that had already come.
    reports_->hasResult = false;
    reports_->hasCard = false;
}

bool AutoPlayerMatch::takeExitAlertLook() {
    return std::exchange(explore_.exitAlertOpen, false);
}

AutoPlayerMatch::Shows AutoPlayerMatch::step(MatchScreen& screen, float& wait, float dt,
                                             bool boardHeld) {
    // Before the panels, so the last clears come out ahead of the card and result lines.
    printCounts(screen.board());
    QYDrawNiangCardLayer* draw = screen.drawNiangCardLayer();
    // Tested ahead of the result, since the draw starts from the result overlay and both may be
    // visible.
    if (draw != nullptr && draw->isVisible()) {
        cardStep(screen, wait);
        return Shows::Card;
    }
    GameOverLayer* over = screen.gameOverLayer();
    if (over != nullptr && over->isVisible()) {
        return Shows::Result;
    }
    if (!boardHeld) {
        boardStep(screen, wait, dt);
    }
    return Shows::Board;
}

void AutoPlayerMatch::printCounts(const BoardModel& board) {
    // A count that jumped from 3 to 5 since the last frame prints 4/35 and 5/35, so no line is
    // skipped; the second test stops at the last pair.
    while (match_.printedLeft < board.leftCleanCount() && match_.printedLeft < kPairs) {
        hands_.print("cleared " + outOf(++match_.printedLeft));
    }
    while (match_.printedRight < board.rightCleanCount() && match_.printedRight < kPairs) {
        hands_.print("opponent " + outOf(++match_.printedRight));
    }
}

void AutoPlayerMatch::planPair() {
    if (pairSeconds_ <= 0) {
        match_.searchTime = hands_.pace(0.45f, 0.9f);
        match_.betweenTime = hands_.pace(0.2f, 0.4f);
        return;
    }
    // With a pace of 2 the total lies between 1.5 and 2.5 seconds; a total of 2.0 splits into 0.6
    // between the touches and 1.4 of search.
    const float total = pairSeconds_ * hands_.pace(0.75f, 1.25f);
    match_.betweenTime = 0.3f * total;
    match_.searchTime = total - match_.betweenTime;
}

void AutoPlayerMatch::boardStep(MatchScreen& screen, float& wait, float dt) {
    BoardModel& board = screen.board();
    if (board.isGameOver() || !board.isGameStarted()) {
        return;
    }
    if (!match_.boardStarted) {
        // "go": the first pair is looked for like every other one.
        match_.boardStarted = true;
        planPair();
        wait = match_.searchTime;
        return;
    }
    // Waits for a moment with no pair half touched. exit is set before the press, so this is tried
    // once even if it fails; exitAlertOpen becomes true only when the button was pressed.
    if (explore_.on && !explore_.exit && match_.printedLeft >= 5 && !match_.hasSecondTap &&
        wait <= 0) {
        explore_.exit = true;
        explore_.exitAlertOpen =
            hands_.tapButton(screen.backButton(), screen.backButton()->getName());
        wait = kSettle;
        return;
    }
    // At most one frame's overshoot carries over; several touches may fall
    // into one long frame.
    wait = std::max(wait, -dt);
    // A negative wait is time still to be used: from -1.0, a second touch adding 0.6, a first
    // adding 0.3 and a second adding 0.7 reach 0.6, so three touches fall in this frame. A touch
    // may end the game, hence the repeated test; 8 bounds the frame's work.
    for (int touches = 0; touches < 8 && wait <= 0 && !board.isGameOver(); ++touches) {
        boardTouch(board, wait);
    }
}

void AutoPlayerMatch::boardTouch(BoardModel& board, float& wait) {
    if (match_.hasSecondTap) {
        BoardVec2 p = board.indexToScenePosition(match_.secondTile.ix(), match_.secondTile.iy());
        hands_.tap(engine::Vec2(p.x, p.y));
        match_.hasSecondTap = false;
        // Both times of the next pair are drawn now. Adding to wait rather than setting it keeps
        // the overrun, so the mean pace holds in long frames.
        planPair();
        wait += match_.searchTime;  // looking for the next pair
        return;
    }
    // The board's own link test, on a copy so the scene's board (its path,
    // its selection) is left to the touches.
    BoardModel copy = board;
    copy.setOwner(nullptr);
    for (int a = 0; a < BoardModel::kCellCount; ++a) {
        const BoardVec2 pa = cellAt(a);
        int type = copy.cellValue(pa);
        // Type 0 has to be left out, or two such cells would match each other as equal types.
        if (type == 0) {
            continue;
        }
        for (int b = a + 1; b < BoardModel::kCellCount; ++b) {
            const BoardVec2 pb = cellAt(b);
            if (copy.cellValue(pb) != type || !copy.isLink(pa, pb)) {
                continue;
            }
            // A tile left selected by an earlier touch would pair with the
            // first touch; touching it again deselects it first.
            for (const BoardVec2& selected : board.selectedPositions()) {
                BoardVec2 s = board.indexToScenePosition(selected.ix(), selected.iy());
                hands_.tap(engine::Vec2(s.x, s.y));
            }
            BoardVec2 p = board.indexToScenePosition(pa.ix(), pa.iy());
            hands_.tap(engine::Vec2(p.x, p.y));
            // Kept for a later call, which taps it after betweenTime without searching again.
            match_.secondTile = pb;
            match_.hasSecondTap = true;
            wait += match_.betweenTime;
            return;
        }
    }
    wait += 0.5f;  // nothing linkable now: the board reshuffles itself
}

void AutoPlayerMatch::resultStep(MatchScreen& screen, float& wait) {
    if (!match_.printedResult) {
        if (printResult()) {
            wait = hands_.pace(1.5f, 2.5f);  // reading the result
        }
        return;
    }
    if (wait > 0) {
        return;
    }
    GameOverLayer* over = screen.gameOverLayer();
    if (!match_.followed) {
        // A liked opponent is followed (the button disables itself once
        // pressed, and is disabled for one already followed).
        match_.followed = true;
        // A press that fails falls through to the card part in the same call.
        if (hands_.tapButton(over, "btn_concern")) {
            engine::log("autoplay: following the opponent");
            wait = hands_.pace(0.5f, 1.0f);
            return;
        }
    }
    // Set by cardStep or below once the card question is settled; back is then pressed again every
    // second while the overlay stays.
    if (match_.printedCard) {
        hands_.tapButton(over, "btn_btmBack");
        wait = kSettle;
        return;
    }
    if (match_.cardRequested) {
        // Passes stand in for a clock: each adds 1 second and waits as long, so > 10 first holds
        // on the eleventh. Once the panel shows, step goes to cardStep instead.
        match_.cardWaited += kSettle;
        wait = kSettle;
        if (match_.cardWaited > kCardAnswerTimeOut) {
            engine::log("autoplay: no answer to the card draw");
            hands_.print("card none");
            match_.printedCard = true;
        }
        return;
    }
    if (QYUserData::nubiCount.load() >= kDrawCost) {
        // Stays false after a failed press, so the draw is tried again a second later.
        match_.cardRequested = hands_.tapButton(over, "btn_drawCard");
        wait = kSettle;
        return;
    }
    hands_.print("card none");
    match_.printedCard = true;
}

bool AutoPlayerMatch::printResult() {
    // Held over the whole line, so its win, exp and nubi belong to one result.
    std::lock_guard<std::mutex> lock(reports_->mutex);
    if (!reports_->hasResult) {
        return false;
    }
    hands_.print(std::string("result ") + (reports_->win ? "win" : "fail") + " +" +
                 std::to_string(reports_->exp) + " exp +" + std::to_string(reports_->nubi) +
                 " nubi");
    match_.printedResult = true;
    return true;
}

void AutoPlayerMatch::cardStep(MatchScreen& screen, float& wait) {
    // printedCard also tells resultStep that the draw is over, so once the panel closes it goes
    // for the back button. The number needs both report flags; otherwise the line is card none.
    if (!match_.printedCard) {
        std::lock_guard<std::mutex> lock(reports_->mutex);
        if (reports_->hasCard && reports_->gotCard) {
            hands_.print("card " + std::to_string(reports_->cardNumber));
        } else {
            hands_.print("card none");
        }
        match_.printedCard = true;
        wait = hands_.pace(1.5f, 2.5f);  // looking at the card
        return;
    }
    if (wait > 0) {
        return;
    }
    QYDrawNiangCardLayer* draw = screen.drawNiangCardLayer();
    // share is set before the press, so a failed one is not repeated and goes on to the buttons
    // below.
    if (explore_.on && !explore_.share && draw->getShownCardNumber() > 0) {
        explore_.share = true;
        if (hands_.tapButton(draw, "btn_share")) {
            engine::log("autoplay: sharing the card");
            wait = 5.0f;  // the saved and the reward toasts
            return;
        }
    }
    // With a card: "look" opens it in the lobby's collection; without: "ok"
    // closes the panel and the result's back button follows.
    if (!hands_.tapButton(draw, "btn_look")) {
        hands_.tapButton(draw, "btn_ok");
    }
    wait = kSettle;
}
