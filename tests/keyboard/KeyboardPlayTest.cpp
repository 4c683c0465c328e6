// Keyboard play through the real SDL event pump: a whole match won with the
// arrows and Enter alone by a player that reads the board, Escape on every
// screen, the Tab order of each overlay, the focus hiding on the mouse, M
// and the fullscreen keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KeyboardFixture.h"
#include "board/BoardModel.h"
#include "board/IconSprite.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/NodeSearch.h"
#include "engine/ui/Button.h"
#include "engine/ui/FocusFrame.h"
#include "engine/ui/TextField.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "match/GameOverLayer.h"
#include "match/GameScene.h"
#include "overlays/QYAlertUtil.h"
#include "services/QYMusicUtil.h"
#include "shell/QYGameRulesLayer.h"
#include "shell/StartGameScene.h"
#include "tests/sdl/SdlEvents.h"

namespace {

using keytest::KeyboardFixture;
using Kind = KeyboardNavigator::Top::Kind;

engine::Director& director() {
    return engine::Director::getInstance();
}

// Keeps overwriting `found`, so of several children at the same z the last in the list wins.
// Returns null when none has that z.
engine::Node* frontChildAtZ(int z) {
    engine::Node* found = nullptr;
    for (engine::Node* child : director().getRunningScene()->getChildren()) {
        if (child->getLocalZOrder() == z) {
            found = child;
        }
    }
    return found;
}

// Stands in for the server's answer to a finished match. The notification gets a bare pointer, so
// `result` has to stay in scope until the post returns.
void postResult(bool win) {
    auto result = QYGameResultInfoModel::createShared();
    result->setIsWin(win);
    result->setGainedExp(12);
    result->setGainedNubi(30);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetStandAloneGameResult",
                                                               result.get());
}

// Stands in for the server's answer to a card draw. The card number is 3 even when `got` is false,
// so a receiver has to go by the flag.
void postCard(bool got) {
    auto draw = QYDrawCardResultInfoModel::createShared();
    draw->setIsGetCard(got);
    draw->setCardNumber(3);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetDrawNiangCardResult",
                                                               draw.get());
}

// The helpers are public because the lambdas in the case tables call them on a reference, from
// outside the class.
class KeyboardPlayTest : public KeyboardFixture {
  public:
    /// Moves the board focus onto `cell` with the arrows, then Enter.
    void selectWithKeys(const BoardVec2& cell) {
        // A hidden focus also counts as not ready, since the first key after hiding only shows it.
        // The offsets are measured after this press, so it does not matter on which cell the focus
        // lands.
        if (!keys->isFocusShown() || !keys->isOnBoard()) {
            press(SDLK_DOWN);  // the first arrow brings the focus onto the board
        }
        ASSERT_TRUE(keys->isOnBoard());
        // The offsets are signed cell counts. From cell (2, 1) to cell (5, 0), dx is 3 and dy is
        // -1, which gives three presses of Right and one of Up. An offset of 0 picks Left or Up
        // but presses it zero times.
        const int dx = cell.ix() - keys->boardCell().ix();
        const int dy = cell.iy() - keys->boardCell().iy();
        pressTimes(dx > 0 ? SDLK_RIGHT : SDLK_LEFT, std::abs(dx));
        // Row 0 is the top row on screen.
        pressTimes(dy > 0 ? SDLK_DOWN : SDLK_UP, std::abs(dy));
        // Checked before Enter, so that a wrong walk is reported as such and not as a wrong
        // selection. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(keys->boardCell(), cell);
        press(SDLK_RETURN);
    }

    /// A pair the board's own link test joins, found on a copy.
    static bool findPair(const BoardModel& board, BoardVec2& a, BoardVec2& b) {
        // The probing runs on a copy without an owner, so the live board stays as it is while the
        // pairs are tried.
        BoardModel copy = board;
        copy.setOwner(nullptr);
        for (int i = 0; i < BoardModel::kCellCount; ++i) {
            // A flat index counts down a column before going to the next: index kGridHeight is
            // column 1, row 0. The inner loop splits j the same way.
            a = BoardVec2::cell(i / BoardModel::kGridHeight, i % BoardModel::kGridHeight);
            // Value 0 is an empty cell. Without this skip two empty cells would have equal values
            // and could be taken for a pair.
            if (copy.cellValue(a) == 0) {
                continue;
            }
            // Starting after i tries each pair once and never a cell with itself. When no pair is
            // found, a and b are left at the last cells tried, so callers must look at the result
            // first.
            for (int j = i + 1; j < BoardModel::kCellCount; ++j) {
                b = BoardVec2::cell(j / BoardModel::kGridHeight, j % BoardModel::kGridHeight);
                if (copy.cellValue(b) == copy.cellValue(a) && copy.isLink(a, b)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Ends the match by hand instead of playing it out: the board is marked as over, a win is
    // posted, and one second passes for the result layer to come up. The layer is returned so that
    // a caller can check that it is visible.
    GameOverLayer* showResult(GameScene* game) {
        game->getBoard().setGameOver(true);
        postResult(true);
        advance(1.0);
        return game->getGameOverLayer();
    }
};

TEST_F(KeyboardPlayTest, AWholeMatchIsWonWithTheArrowsAndEnterAlone) {
    GameScene* game = startMatch();
    BoardModel& board = game->getBoard();
    // Counts the waits of the whole match, not those in a row, as it is never set back to 0. Forty
    // waits of half a second allow 20 seconds of game time; after that the loop ends and the
    // checks below fail instead of the test hanging.
    int stuck = 0;
    while (!board.isGameOver() && stuck < 40) {
        BoardVec2 a;
        BoardVec2 b;
        if (!findPair(board, a, b)) {
            advance(0.5);  // nothing joins: the board reshuffles itself
            ++stuck;
            continue;
        }
        const int before = board.leftCleanCount();
        selectWithKeys(a);
        selectWithKeys(b);
        advance(0.2);
        // One more than before, exactly: the count goes up by one for a pair, not by two for its
        // tiles.
        ASSERT_EQ(board.leftCleanCount(), before + 1) << "the pair did not go";
    }
    // As the count is in pairs, a cleared board stands at half its cells. The right count must
    // still be short of that, or the match would not have been won from the left side.
    EXPECT_EQ(board.leftCleanCount(), BoardModel::kCellCount / 2);
    EXPECT_LT(board.rightCleanCount(), BoardModel::kCellCount / 2);
    EXPECT_TRUE(board.isGameOver());
}

engine::Vec2 framedCentre() {
    // Working with the centre keeps the comparisons independent of how large the frame is drawn
    // around its target.
    const engine::Rect framed = director().getFocusFrame().getFramedRect();
    return {framed.minX() + framed.size.width / 2, framed.minY() + framed.size.height / 2};
}

// The tile drawn under a design point, found by the sprites' screen
// positions alone.
const IconSprite* tileOnScreenAt(const GameScene* game, engine::Vec2 point) {
    // A tile matches when the point is less than half a pitch from its origin on both axes, so
    // neighbouring tiles cannot both match. A point exactly midway between two tiles matches
    // neither, and a point off the board gives null.
    for (const IconSprite* tile : game->getIconSprites()) {
        const engine::Vec2 p = tile->convertToWorldSpace(engine::Vec2(0, 0));
        if (std::abs(p.x - point.x) < BoardModel::kCellPitch / 2.0f &&
            std::abs(p.y - point.y) < BoardModel::kCellPitch / 2.0f) {
            return tile;
        }
    }
    return nullptr;
}

TEST_F(KeyboardPlayTest, EnterAndSpaceSelectAsATouchWouldAndTheFocusStopsAtTheEdges) {
    GameScene* game = startMatch();
    BoardModel& board = game->getBoard();
    // This press only brings the focus onto the board. The runs after it are longer than the grid
    // in each direction, so they reach the edge from any starting cell and then push against it; a
    // focus that wrapped round would end elsewhere.
    press(SDLK_LEFT);
    pressTimes(SDLK_LEFT, BoardModel::kGridWidth + 2);  // held against the edge
    pressTimes(SDLK_DOWN, BoardModel::kGridHeight + 2);
    const BoardVec2 bottomLeft = BoardVec2::cell(0, BoardModel::kGridHeight - 1);
    EXPECT_EQ(keys->boardCell(), bottomLeft);
    ASSERT_NE(board.cellValue(keys->boardCell()), 0);
    press(SDLK_RETURN);
    ASSERT_EQ(board.selectedPositions().size(), 1u);
    EXPECT_EQ(board.selectedPositions().front(), bottomLeft);
    press(SDLK_SPACE);  // the same tile again: a touch keeps it selected
    EXPECT_EQ(board.selectedPositions().size(), 1u);
    // Now to the opposite corner, which tests the two remaining edges and gives the frame's
    // position a second cell to be compared with.
    pressTimes(SDLK_RIGHT, BoardModel::kGridWidth + 2);
    pressTimes(SDLK_UP, BoardModel::kGridHeight + 2);
    EXPECT_EQ(keys->boardCell(), BoardVec2::cell(BoardModel::kGridWidth - 1, 0));
    const BoardVec2 centre =
        board.indexToScenePosition(keys->boardCell().ix(), keys->boardCell().iy());
    EXPECT_NEAR(framedCentre().x, centre.x, 0.5f);
    EXPECT_NEAR(framedCentre().y, centre.y, 0.5f);
}

// Each arrow moves the frame one cell that way on screen (design y runs
// upwards), and Enter selects the tile drawn under the frame.
TEST_F(KeyboardPlayTest, TheArrowsMoveTheFocusTheWayTheScreenShowsIt) {
    // One key and the shift of the frame's centre it must cause, in design units.
    struct Step {
        SDL_Keycode key;
        float dx;
        float dy;
    };
    constexpr float kPitch = BoardModel::kCellPitch;
    const std::vector<Step> steps = {
        {SDLK_DOWN, 0, -kPitch}, {SDLK_DOWN, 0, -kPitch}, {SDLK_RIGHT, kPitch, 0},
        {SDLK_UP, 0, kPitch},    {SDLK_RIGHT, kPitch, 0}, {SDLK_LEFT, -kPitch, 0},
        {SDLK_DOWN, 0, -kPitch}, {SDLK_DOWN, 0, -kPitch}, {SDLK_DOWN, 0, -kPitch},
    };
    GameScene* game = startMatch();
    BoardModel& board = game->getBoard();
    // Known tiles: each screen row from the top has its own type.
    for (int x = 0; x < BoardModel::kGridWidth; ++x) {
        // The model and the sprite are changed together, because the last check compares the type
        // of the sprite under the frame with the value of the selected cell. A type per row makes
        // a vertical mix-up show: a frame that went the wrong way would end over another type.
        for (int y = 0; y < BoardModel::kGridHeight; ++y) {
            board.setCellValue(x, y, 1 + y);
            game->getIconSprites()[static_cast<std::size_t>(board.indexToVectorIndex(x, y))]
                ->setupIconType(1 + y);
        }
    }
    press(SDLK_DOWN);  // onto the board: the top-left cell, nothing had the focus
    ASSERT_TRUE(keys->isOnBoard());
    engine::Vec2 at = framedCentre();
    // No tile may lie further left or higher than the frame, which makes it the top-left one. As y
    // runs upwards, the top row has the greatest y. The half unit absorbs rounding.
    for (const IconSprite* tile : game->getIconSprites()) {
        const engine::Vec2 p = tile->convertToWorldSpace(engine::Vec2(0, 0));
        EXPECT_LE(at.x, p.x + 0.5f);
        EXPECT_GE(at.y, p.y - 0.5f);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        press(steps[i].key);
        const engine::Vec2 now = framedCentre();
        EXPECT_NEAR(now.x - at.x, steps[i].dx, 0.5f) << "step " << i;
        EXPECT_NEAR(now.y - at.y, steps[i].dy, 0.5f) << "step " << i;
        // Each step is measured from the position actually reached, so one wrong step does not
        // make all later ones fail too.
        at = now;
    }
    const IconSprite* under = tileOnScreenAt(game, at);
    ASSERT_NE(under, nullptr);
    // The steps go down 2, up 1 and down 3, which ends in row 4, and row y was given type 1 + y,
    // hence 5. Sideways they add up to one column to the right, which does not change the type.
    EXPECT_EQ(under->getIconType(), 5) << "four rows down from the top";
    press(SDLK_RETURN);
    ASSERT_EQ(board.selectedPositions().size(), 1u);
    EXPECT_EQ(board.cellValue(board.selectedPositions().front()), under->getIconType());
}

TEST_F(KeyboardPlayTest, TheFirstArrowLandsOnTheCellNearestTheLastFocusedButton) {
    GameScene* game = startMatch();
    press(SDLK_TAB);
    while (focusedName() != "btn_sound") {
        press(SDLK_TAB);
    }
    const engine::Vec2 button = framedCentre();
    // Right is only the key that leaves the buttons here; the cell it lands on is to depend on the
    // button's position, not on the arrow's direction.
    press(SDLK_RIGHT);
    ASSERT_TRUE(keys->isOnBoard());
    const engine::Vec2 landed = framedCentre();
    auto distance = [&button](engine::Vec2 p) {
        return std::hypot(p.x - button.x, p.y - button.y);
    };
    // Goes through every tile instead of computing the expected cell: none may be nearer to the
    // button than the one landed on, give or take half a unit.
    for (const IconSprite* tile : game->getIconSprites()) {
        EXPECT_LE(distance(landed), distance(tile->convertToWorldSpace(engine::Vec2(0, 0))) + 0.5f);
    }
    // Back to the buttons and on again: the same cell, however the focus moved.
    pressTimes(SDLK_LEFT, 3);
    press(SDLK_TAB);
    while (focusedName() != "btn_sound") {
        press(SDLK_TAB);
    }
    // Down this time, after the board focus had been moved left. Landing on the same cell shows
    // that neither the arrow pressed nor the last board cell decides, only the button.
    press(SDLK_DOWN);
    EXPECT_NEAR(framedCentre().x, landed.x, 0.5f);
    EXPECT_NEAR(framedCentre().y, landed.y, 0.5f);
}

TEST_F(KeyboardPlayTest, TheFocusHidesOnTheMouseAndTheNextKeyOnlyShowsIt) {
    GameScene* game = startMatch();
    // The first Right enters the board and the second moves along it, so the cell noted below is
    // one the focus was moved to.
    press(SDLK_RIGHT);
    press(SDLK_RIGHT);
    const BoardVec2 cell = keys->boardCell();
    EXPECT_TRUE(director().getFocusFrame().isShown());
    // These events do not go through press(), so the pump and the frame that it would run are done
    // by hand below. Down and up are both queued before the one pump, as a complete click.
    sdltest::pushMouseButton(SDL_MOUSEBUTTONDOWN, 1, 1);
    sdltest::pushMouseButton(SDL_MOUSEBUTTONUP, 1, 1);
    sdlWindow->pollEvents();
    frame();
    EXPECT_FALSE(director().getFocusFrame().isShown());
    press(SDLK_RIGHT);
    EXPECT_TRUE(director().getFocusFrame().isShown());
    EXPECT_EQ(keys->boardCell(), cell) << "the key that shows the focus does not move it";
    press(SDLK_RETURN);  // a tile or not, nothing breaks
    (void)game;
}

// --- Escape on every screen ---------------------------------------------------

struct Counts {
    // Times the one-button alert's callback ran; the other two count the answers to an invitation.
    // The callbacks hold a Counts by reference, so it has to live as long as an alert can still
    // answer.
    int ok = 0;
    int refused = 0;
    int agreed = 0;
};

struct EscapeCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters
    // and digits only.
    const char* screen;
    std::function<void(KeyboardPlayTest&, Counts&)> setUp;
    std::function<void(KeyboardPlayTest&, const Counts&)> check;  // after Escape and 1 s
};

// A friend's invitation, as the lobby shows it.
void addInvitation(Counts& counts) {
    engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
    inviter->setUid(77);
    inviter->setName("friend");
    // The conditional yields the counter itself, not a copy, so the one increment lands on
    // whichever was chosen.
    ASSERT_NE(QYGameInviteeAlertLayer::makeInviteeAlert(
                  director().getRunningScene(), inviter.get(),
                  [&counts](bool agreed, int) { ++(agreed ? counts.agreed : counts.refused); }),
              nullptr);
}

const std::vector<EscapeCase>& escapeCases() {
    // Built on the first call and then shared, so the test body and the name generator look up the
    // same row under the same index.
    static const std::vector<EscapeCase> cases = {
        {"BoardAsksWhetherToLeave", [](KeyboardPlayTest& t, Counts&) { t.startMatch(); },
         [](KeyboardPlayTest&, const Counts&) {
             EXPECT_NE(frontChildAtZ(QYAlertUtil::kExitAlertZOrder), nullptr);
         }},
        {"ExitAlertCancels",
         [](KeyboardPlayTest& t, Counts&) {
             t.startMatch();
             // This Escape only opens the alert. The one under test is pressed by the test body
             // afterwards and has to cancel it, leaving the match on screen and no lobby request
             // made.
             t.press(SDLK_ESCAPE);
             t.advance(0.5);
             ASSERT_EQ(t.top().kind, Kind::Alert);
         },
         [](KeyboardPlayTest& t, const Counts&) {
             EXPECT_EQ(frontChildAtZ(QYAlertUtil::kExitAlertZOrder), nullptr);
             EXPECT_NE(dynamic_cast<GameScene*>(director().getRunningScene()), nullptr);
             EXPECT_TRUE(t.lobbyRequests.empty());
             EXPECT_EQ(t.top().kind, Kind::Screen);
         }},
        {"RulesClose",
         [](KeyboardPlayTest& t, Counts&) { t.startLobby()->getRulesLayer()->setVisible(true); },
         [](KeyboardPlayTest&, const Counts&) {
             auto* lobby = dynamic_cast<StartGameScene*>(director().getRunningScene());
             ASSERT_NE(lobby, nullptr);
             EXPECT_FALSE(lobby->getRulesLayer()->isVisible());
         }},
        {"CardPageCloses",
         [](KeyboardPlayTest& t, Counts&) {
             t.startLobby()->setupCardInfoLayerVisible(true, 0);
             t.advance(0.5);
             ASSERT_EQ(t.top().kind, Kind::Overlay);
         },
         [](KeyboardPlayTest&, const Counts&) {
             auto* lobby = dynamic_cast<StartGameScene*>(director().getRunningScene());
             ASSERT_NE(lobby, nullptr);
             EXPECT_FALSE(lobby->getCardInfoLayer()->isVisible());
         }},
        {"OneButtonAlertStays",
         [](KeyboardPlayTest& t, Counts& counts) {
             t.startLobby();
             QYAlertUtil::makeAlertOfDisconnect(director().getRunningScene(),
                                                [&counts] { ++counts.ok; });
             t.advance(0.5);
         },
         [](KeyboardPlayTest& t, const Counts& counts) {
             // With a single button there is nothing for Escape to cancel: the alert has to stay
             // on top, and its callback must not have run.
             EXPECT_EQ(t.top().kind, Kind::Alert);
             EXPECT_EQ(counts.ok, 0);
         }},
        {"InvitationRefuses",
         [](KeyboardPlayTest& t, Counts& counts) {
             t.startLobby();
             addInvitation(counts);
             t.advance(1.0);  // its show animation
             ASSERT_EQ(t.top().kind, Kind::Overlay);
         },
         [](KeyboardPlayTest&, const Counts& counts) {
             // Escape has to give an answer and not just hide the alert: one refusal, exactly, and
             // no agreement.
             EXPECT_EQ(counts.refused, 1);
             EXPECT_EQ(counts.agreed, 0);
         }},
        {"ResultGoesBackToTheLobby",
         [](KeyboardPlayTest& t, Counts&) {
             // From the visible result, Escape has to end in one recorded request to the fixture's
             // scene maker.
             ASSERT_TRUE(t.showResult(t.startMatch())->isVisible());
         },
         [](KeyboardPlayTest& t, const Counts&) { EXPECT_EQ(t.lobbyRequests.size(), 1u); }},
        {"CardPanelWithoutACardCloses",
         [](KeyboardPlayTest& t, Counts&) {
             GameScene* game = t.startMatch();
             t.showResult(game);
             // Posted after the result is up, so the card panel lies over the result layer and
             // Escape has something to fall back to.
             postCard(false);
             t.advance(0.5);
             ASSERT_TRUE(game->getDrawNiangCardLayer()->isVisible());
         },
         [](KeyboardPlayTest& t, const Counts&) {
             auto* game = dynamic_cast<GameScene*>(director().getRunningScene());
             ASSERT_NE(game, nullptr);
             EXPECT_FALSE(game->getDrawNiangCardLayer()->isVisible());
             EXPECT_TRUE(t.lobbyRequests.empty());
         }},
        {"CardPanelWithACardClosesBackToTheResult",
         [](KeyboardPlayTest& t, Counts&) {
             GameScene* game = t.startMatch();
             t.showResult(game);
             postCard(true);
             t.advance(0.5);
             ASSERT_TRUE(game->getDrawNiangCardLayer()->isVisible());
         },
         [](KeyboardPlayTest& t, const Counts&) {
             auto* game = dynamic_cast<GameScene*>(director().getRunningScene());
             ASSERT_NE(game, nullptr);
             EXPECT_FALSE(game->getDrawNiangCardLayer()->isVisible());
             EXPECT_TRUE(game->getGameOverLayer()->isVisible());
             EXPECT_TRUE(t.lobbyRequests.empty()) << "Escape is not a look in the collection";
         }},
        // The lobby's back button ends the program.
        {"LobbyLeavesTheGame", [](KeyboardPlayTest& t, Counts&) { t.startLobby(); },
         [](KeyboardPlayTest&, const Counts&) { EXPECT_TRUE(director().isEnding()); }},
    };
    return cases;
}

// The parameter is an index into the table, not the case itself.
class EscapeTest : public KeyboardPlayTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EscapeTest, ActsAsTheBackButtonOfWhatIsOnTop) {
    const EscapeCase& c = escapeCases()[GetParam()];
    Counts counts;
    c.setUp(*this, counts);
    // An ASSERT that fails inside a setUp lambda leaves only that lambda. Without this check
    // Escape would be pressed on a screen that never came up, and the failure reported would be a
    // misleading one.
    if (HasFatalFailure()) {
        return;
    }
    press(SDLK_ESCAPE);
    advance(1.0);
    c.check(*this, counts);
}

// The end of the range is exclusive: 0 to 9 for the ten rows above. It has to follow the table, as
// a further row would not run, and too large an end would index past the vector.
INSTANTIATE_TEST_SUITE_P(Screens, EscapeTest, ::testing::Range<std::size_t>(0, 10),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(escapeCases()[info.param].screen);
                         });

// --- Tab order on each overlay ------------------------------------------------

struct TabCase {
    const char* overlay;
    std::function<void(KeyboardPlayTest&)> setUp;
    // The full round, starting with the stop that the first Tab shows. It is compared as a whole,
    // so a missing, extra or swapped stop fails.
    std::vector<std::string> order;
};

const std::vector<TabCase>& tabCases() {
    static const std::vector<TabCase> cases = {
        {"Lobby",
         [](KeyboardPlayTest& t) { t.startLobby(); },
         {"btn_back", "btn_account", "btn_language", "btn_rules", "btn_sound", "card strip",
          "btn_match", "btn_friends"}},
        {"Rules",
         [](KeyboardPlayTest& t) { t.startLobby()->getRulesLayer()->setVisible(true); },
         {"btn_back"}},
        {"CardPage",
         [](KeyboardPlayTest& t) {
             t.startLobby()->setupCardInfoLayerVisible(true, 0);
             t.advance(0.5);
         },
         // The shown card's own thumbnail is disabled.
         {"btn_back", "btn_share", "btn_card_2", "btn_card_3", "btn_card_4", "btn_card_5",
          "btn_card_6", "btn_card_7", "btn_card_8", "btn_card_9", "btn_card_10", "btn_NB"}},
        {"Invitation",
         [](KeyboardPlayTest& t) {
             t.startLobby();
             static Counts ignored;  // outlives the alert, whenever it answers
             addInvitation(ignored);
             t.advance(1.0);
         },
         {"btn_refuse", "btn_agree"}},
        {"ExitAlert",
         [](KeyboardPlayTest& t) {
             t.startMatch();
             t.press(SDLK_ESCAPE);
             t.advance(0.5);
         },
         {QYAlertUtil::kCancelButtonName, QYAlertUtil::kOkButtonName}},
        {"Board", [](KeyboardPlayTest& t) { t.startMatch(); }, {"btn_back", "btn_sound"}},
        {"Result",
         [](KeyboardPlayTest& t) {
             QYUserData::setupNubi(120);
             t.showResult(t.startMatch());
         },
         // It starts on the main action.
         {"btn_btmAgain", "btn_concern", "btn_drawCard", "btn_btmBack"}},
        {"CardPanel",
         [](KeyboardPlayTest& t) {
             t.showResult(t.startMatch());
             // The panel is opened by the posted card alone; the draw button is not pressed in
             // this case.
             postCard(true);
             t.advance(0.5);
         },
         {"btn_close", "btn_look", "btn_share"}},
    };
    return cases;
}

class TabOrderTest : public KeyboardPlayTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TabOrderTest, VisitsTheTopmostButtonsInReadingOrderAndShiftTabGoesBack) {
    const TabCase& c = tabCases()[GetParam()];
    c.setUp(*this);
    if (HasFatalFailure()) {
        return;
    }
    press(SDLK_TAB);  // shows the focus on the first button
    ASSERT_TRUE(director().getFocusFrame().isShown());
    // The round presses Tab once per stop, so it also brings the focus back to the start. For the
    // invitation that is btn_refuse, btn_agree and btn_refuse again, from where Shift+Tab has to
    // step back across the start to btn_agree.
    EXPECT_EQ(tabRound(), c.order);
    EXPECT_EQ(focusedName(), c.order.front()) << "Tab wraps round";
    press(SDLK_TAB, KMOD_SHIFT);
    EXPECT_EQ(focusedName(), c.order.back()) << "Shift+Tab goes back";
}

// One index per row of the table, 0 to 7, to be kept in step with it.
INSTANTIATE_TEST_SUITE_P(Overlays, TabOrderTest, ::testing::Range<std::size_t>(0, 8),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(tabCases()[info.param].overlay);
                         });

// --- The way back: the focus returns to the button that opened an overlay ----

struct ReturnCase {
    const char* overlay;
    std::function<void(KeyboardPlayTest&)> setUp;  // the screen under it
    // Compared with focusedName(), so it can also be the card strip, which is no button.
    const char* opener;
    std::function<void(KeyboardPlayTest&)> answer;  // what the server would send
};

const std::vector<ReturnCase>& returnCases() {
    static const std::vector<ReturnCase> cases = {
        {"Rules", [](KeyboardPlayTest& t) { t.startLobby(); }, "btn_rules", nullptr},
        {"CardPage", [](KeyboardPlayTest& t) { t.startLobby(); }, "card strip", nullptr},
        {"FriendsList", [](KeyboardPlayTest& t) { t.startLobby(); }, "btn_friends", nullptr},
        {"ExitAlert", [](KeyboardPlayTest& t) { t.startMatch(); }, "btn_back", nullptr},
        {"CardDraw",
         [](KeyboardPlayTest& t) {
             // Set before the result comes up, because this case goes through btn_drawCard itself
             // and does not only post a card.
             QYUserData::setupNubi(120);
             t.showResult(t.startMatch());
         },
         "btn_drawCard", [](KeyboardPlayTest&) { postCard(true); }},
        {"CardDrawWithoutCard",
         [](KeyboardPlayTest& t) {
             QYUserData::setupNubi(120);
             t.showResult(t.startMatch());
         },
         "btn_drawCard", [](KeyboardPlayTest&) { postCard(false); }},
    };
    return cases;
}

class ReturnTest : public KeyboardPlayTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ReturnTest, EscapeOnTheOverlayPutsTheFocusBackOnItsOpener) {
    const ReturnCase& c = returnCases()[GetParam()];
    c.setUp(*this);
    if (HasFatalFailure()) {
        return;
    }
    // Noted before anything opens. Its node serves as the identity of the screen, to prove first
    // that something came on top and later that the same screen is back.
    const KeyboardNavigator::Top under = top();
    press(SDLK_TAB);
    // Twelve further Tabs at most, so an opener that is no stop fails at the check below instead
    // of looping for ever.
    for (int i = 0; i < 12 && focusedName() != c.opener; ++i) {
        press(SDLK_TAB);
    }
    ASSERT_EQ(focusedName(), c.opener);
    press(SDLK_RETURN);
    // Rows whose overlay needs no server answer hold an empty function, and calling one of those
    // would throw.
    if (c.answer) {
        c.answer(*this);
    }
    // Lets the overlay finish coming up. Without the check that follows, an opener that did
    // nothing would pass the later comparison with `under` unnoticed.
    advance(1.0);
    ASSERT_NE(top().node, under.node) << "the opener opened nothing";
    press(SDLK_ESCAPE);
    advance(1.0);
    ASSERT_EQ(top().node, under.node);
    EXPECT_EQ(focusedName(), c.opener);
    // On the lobby Escape ends the program, so this shows that the key went to the overlay and was
    // not also passed on to the screen under it.
    EXPECT_FALSE(director().isEnding());
}

// Indices 0 to 5 for the six rows, to be changed together with the table.
INSTANTIATE_TEST_SUITE_P(Overlays, ReturnTest, ::testing::Range<std::size_t>(0, 6),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(returnCases()[info.param].overlay);
                         });

TEST_F(KeyboardPlayTest, EnterPressesTheFocusedButton) {
    StartGameScene* lobby = startLobby();
    press(SDLK_TAB);
    while (focusedName() != "btn_rules") {
        press(SDLK_TAB);
    }
    press(SDLK_RETURN);
    advance(0.5);
    EXPECT_TRUE(lobby->getRulesLayer()->isVisible());
    EXPECT_EQ(top().kind, Kind::Overlay);
    // The lobby has a btn_back of its own, so the name says where the focus is only together with
    // the overlay check above.
    EXPECT_EQ(focusedName(), "btn_back") << "the focus moves onto what came on top";
}

// A friend code can be typed without the mouse: the field is a Tab stop,
// Enter gives it the keys, Tab and Escape hand them back.
TEST_F(KeyboardPlayTest, ATextFieldIsAStopAndEnterStartsTyping) {
    startLobby();
    press(SDLK_TAB);
    for (int i = 0; i < 12 && focusedName() != "btn_friends"; ++i) {
        press(SDLK_TAB);
    }
    ASSERT_EQ(focusedName(), "btn_friends");
    press(SDLK_RETURN);
    advance(1.0);
    ASSERT_EQ(top().kind, Kind::Overlay);
    auto* field =
        dynamic_cast<engine::TextField*>(engine::findVisibleNamed(top().node, "field_friendCode"));
    ASSERT_NE(field, nullptr);
    const std::vector<std::string> round = tabRound();
    // Exactly once: the field has to be part of the round, but must not be listed twice. As a
    // round ends where it began, the loop below searches on from the same stop.
    ASSERT_EQ(std::count(round.begin(), round.end(), "field_friendCode"), 1);
    for (int i = 0; i < 12 && focusedName() != "field_friendCode"; ++i) {
        press(SDLK_TAB);
    }
    ASSERT_EQ(focusedName(), "field_friendCode");
    EXPECT_FALSE(field->hasFocus()) << "a stop only frames the field";

    press(SDLK_RETURN);
    EXPECT_TRUE(field->hasFocus());
    // One Tab does two things here: it takes the keys away from the field and moves the focus on.
    press(SDLK_TAB);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_NE(focusedName(), "field_friendCode") << "Tab goes on from the field";

    for (int i = 0; i < 12 && focusedName() != "field_friendCode"; ++i) {
        press(SDLK_TAB);
    }
    // Space has to start the typing just as Enter did, and leaves the field with the keys for the
    // Escape check.
    press(SDLK_SPACE);
    EXPECT_TRUE(field->hasFocus());
    // Remembered so that the check after Escape can tell that this very overlay is still on top,
    // and not just some overlay.
    const engine::Node* overlay = top().node;
    press(SDLK_ESCAPE);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(top().node, overlay) << "the first Escape only leaves the field";
}

TEST_F(KeyboardPlayTest, EnterOnTheCardStripOpensTheCurrentCardsPage) {
    StartGameScene* lobby = startLobby();
    press(SDLK_TAB);
    for (int i = 0; i < 8 && focusedName() != "card strip"; ++i) {
        press(SDLK_TAB);
    }
    ASSERT_EQ(focusedName(), "card strip");
    const engine::Rect framed = director().getFocusFrame().getFramedRect();
    // The frame is on the current card, the one at the strip's centre.
    EXPECT_NEAR(framed.minX() + framed.size.width / 2, 360.0f, 2.0f);
    // Taller than wide is the shape of a single card, so the frame is not drawn around the strip
    // as a whole.
    EXPECT_GT(framed.size.height, framed.size.width);
    press(SDLK_RETURN);
    advance(0.5);
    EXPECT_TRUE(lobby->getCardInfoLayer()->isVisible());
    EXPECT_EQ(top().kind, Kind::Overlay);
}

TEST_F(KeyboardPlayTest, MTurnsTheSoundOffAndOnAlsoUnderAnOverlay) {
    StartGameScene* lobby = startLobby();
    QYMusicUtil* music = QYMusicUtil::getInstrins();
    // The expectations below are for a switch that starts on; were it off, both would be the wrong
    // way round.
    ASSERT_TRUE(music->getSoundSwitch());
    press(SDLK_m);
    EXPECT_FALSE(music->getSoundSwitch());
    lobby->getRulesLayer()->setVisible(true);
    // With the rules on top, M still has to reach the switch. This second press also leaves the
    // sound as the test found it.
    press(SDLK_m);
    EXPECT_TRUE(music->getSoundSwitch());
}

TEST_F(KeyboardPlayTest, F11AndAltEnterToggleFullscreen) {
    startLobby();
    ASSERT_FALSE(sdlWindow->isFullscreen());
    press(SDLK_F11);
    EXPECT_TRUE(sdlWindow->isFullscreen());
    // Undoes what F11 did, which shows that both shortcuts toggle the same state and that neither
    // only switches it on.
    press(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(sdlWindow->isFullscreen());
    EXPECT_FALSE(keys->isFocusShown()) << "Alt+Enter is not a press";
}

}  // namespace
