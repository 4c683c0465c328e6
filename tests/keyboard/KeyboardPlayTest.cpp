// Keyboard play through the real SDL event pump: a whole match won with the
// arrows and Enter alone by a player that reads the board, Escape on every
// screen, the Tab order of each overlay, the focus hiding on the mouse, M
// and the fullscreen keys.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KeyboardFixture.h"
#include "board/BoardModel.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/ui/Button.h"
#include "engine/ui/FocusFrame.h"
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

engine::Node* frontChildAtZ(int z) {
    engine::Node* found = nullptr;
    for (engine::Node* child : director().getRunningScene()->getChildren()) {
        if (child->getLocalZOrder() == z) {
            found = child;
        }
    }
    return found;
}

void postResult(bool win) {
    auto result = QYGameResultInfoModel::createShared();
    result->setIsWin(win);
    result->setGainedExp(12);
    result->setGainedNubi(30);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetStandAloneGameResult",
                                                               result.get());
}

void postCard(bool got) {
    auto draw = QYDrawCardResultInfoModel::createShared();
    draw->setIsGetCard(got);
    draw->setCardNumber(3);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetDrawNiangCardResult",
                                                               draw.get());
}

class KeyboardPlayTest : public KeyboardFixture {
  public:
    /// Moves the board focus onto `cell` with the arrows, then Enter.
    void selectWithKeys(const BoardVec2& cell) {
        if (!keys->isFocusShown() || !keys->isOnBoard()) {
            press(SDLK_DOWN);  // the first arrow brings the focus onto the board
        }
        ASSERT_TRUE(keys->isOnBoard());
        const int dx = cell.ix() - keys->boardCell().ix();
        const int dy = cell.iy() - keys->boardCell().iy();
        pressTimes(dx > 0 ? SDLK_RIGHT : SDLK_LEFT, std::abs(dx));
        pressTimes(dy > 0 ? SDLK_UP : SDLK_DOWN, std::abs(dy));
        ASSERT_EQ(keys->boardCell(), cell);
        press(SDLK_RETURN);
    }

    /// A pair the board's own link test joins, found on a copy.
    static bool findPair(const BoardModel& board, BoardVec2& a, BoardVec2& b) {
        BoardModel copy = board;
        copy.setOwner(nullptr);
        for (int i = 0; i < BoardModel::kCellCount; ++i) {
            a = BoardVec2::cell(i / BoardModel::kGridHeight, i % BoardModel::kGridHeight);
            if (copy.cellValue(a) == 0) {
                continue;
            }
            for (int j = i + 1; j < BoardModel::kCellCount; ++j) {
                b = BoardVec2::cell(j / BoardModel::kGridHeight, j % BoardModel::kGridHeight);
                if (copy.cellValue(b) == copy.cellValue(a) && copy.isLink(a, b)) {
                    return true;
                }
            }
        }
        return false;
    }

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
        ASSERT_EQ(board.leftCleanCount(), before + 1) << "the pair did not go";
    }
    EXPECT_EQ(board.leftCleanCount(), BoardModel::kCellCount / 2);
    EXPECT_LT(board.rightCleanCount(), BoardModel::kCellCount / 2);
    EXPECT_TRUE(board.isGameOver());
}

TEST_F(KeyboardPlayTest, EnterAndSpaceSelectAsATouchWouldAndTheFocusStopsAtTheEdges) {
    GameScene* game = startMatch();
    BoardModel& board = game->getBoard();
    press(SDLK_LEFT);
    pressTimes(SDLK_LEFT, BoardModel::kGridWidth + 2);  // held against the edge
    pressTimes(SDLK_DOWN, BoardModel::kGridHeight + 2);
    EXPECT_EQ(keys->boardCell(), BoardVec2::cell(0, 0));
    ASSERT_NE(board.cellValue(keys->boardCell()), 0);
    press(SDLK_RETURN);
    ASSERT_EQ(board.selectedPositions().size(), 1u);
    EXPECT_EQ(board.selectedPositions().front(), BoardVec2::cell(0, 0));
    press(SDLK_SPACE);  // the same tile again: a touch keeps it selected
    EXPECT_EQ(board.selectedPositions().size(), 1u);
    pressTimes(SDLK_RIGHT, BoardModel::kGridWidth + 2);
    pressTimes(SDLK_UP, BoardModel::kGridHeight + 2);
    EXPECT_EQ(keys->boardCell(),
              BoardVec2::cell(BoardModel::kGridWidth - 1, BoardModel::kGridHeight - 1));
    const engine::Rect framed = director().getFocusFrame().getFramedRect();
    const BoardVec2 centre =
        board.indexToScenePosition(keys->boardCell().ix(), keys->boardCell().iy());
    EXPECT_NEAR(framed.minX() + framed.size.width / 2, centre.x, 0.5f);
    EXPECT_NEAR(framed.minY() + framed.size.height / 2, centre.y, 0.5f);
}

TEST_F(KeyboardPlayTest, TheFocusHidesOnTheMouseAndTheNextKeyOnlyShowsIt) {
    GameScene* game = startMatch();
    press(SDLK_RIGHT);
    press(SDLK_RIGHT);
    const BoardVec2 cell = keys->boardCell();
    EXPECT_TRUE(director().getFocusFrame().isShown());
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
    int ok = 0;
    int refused = 0;
    int agreed = 0;
};

struct EscapeCase {
    const char* screen;
    std::function<void(KeyboardPlayTest&, Counts&)> setUp;
    std::function<void(KeyboardPlayTest&, const Counts&)> check;  // after Escape and 1 s
};

// A friend's invitation, as the lobby shows it.
void addInvitation(Counts& counts) {
    engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
    inviter->setUid(77);
    inviter->setName("friend");
    ASSERT_NE(QYGameInviteeAlertLayer::makeInviteeAlert(
                  director().getRunningScene(), inviter.get(),
                  [&counts](bool agreed, int) { ++(agreed ? counts.agreed : counts.refused); }),
              nullptr);
}

const std::vector<EscapeCase>& escapeCases() {
    static const std::vector<EscapeCase> cases = {
        {"BoardAsksWhetherToLeave", [](KeyboardPlayTest& t, Counts&) { t.startMatch(); },
         [](KeyboardPlayTest&, const Counts&) {
             EXPECT_NE(frontChildAtZ(QYAlertUtil::kExitAlertZOrder), nullptr);
         }},
        {"ExitAlertCancels",
         [](KeyboardPlayTest& t, Counts&) {
             t.startMatch();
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
             EXPECT_EQ(counts.refused, 1);
             EXPECT_EQ(counts.agreed, 0);
         }},
        {"ResultGoesBackToTheLobby",
         [](KeyboardPlayTest& t, Counts&) {
             ASSERT_TRUE(t.showResult(t.startMatch())->isVisible());
         },
         [](KeyboardPlayTest& t, const Counts&) { EXPECT_EQ(t.lobbyRequests.size(), 1u); }},
        {"CardPanelWithoutACardCloses",
         [](KeyboardPlayTest& t, Counts&) {
             GameScene* game = t.startMatch();
             t.showResult(game);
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
        // The lobby's back button ends the program.
        {"LobbyLeavesTheGame", [](KeyboardPlayTest& t, Counts&) { t.startLobby(); },
         [](KeyboardPlayTest&, const Counts&) { EXPECT_TRUE(director().isEnding()); }},
    };
    return cases;
}

class EscapeTest : public KeyboardPlayTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EscapeTest, ActsAsTheBackButtonOfWhatIsOnTop) {
    const EscapeCase& c = escapeCases()[GetParam()];
    Counts counts;
    c.setUp(*this, counts);
    if (HasFatalFailure()) {
        return;
    }
    press(SDLK_ESCAPE);
    advance(1.0);
    c.check(*this, counts);
}

INSTANTIATE_TEST_SUITE_P(Screens, EscapeTest, ::testing::Range<std::size_t>(0, 9),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(escapeCases()[info.param].screen);
                         });

// --- Tab order on each overlay ------------------------------------------------

struct TabCase {
    const char* overlay;
    std::function<void(KeyboardPlayTest&)> setUp;
    std::vector<std::string> order;
};

const std::vector<TabCase>& tabCases() {
    static const std::vector<TabCase> cases = {
        {"Lobby",
         [](KeyboardPlayTest& t) { t.startLobby(); },
         {"btn_back", "btn_rules", "btn_sound", "card strip", "btn_match", "btn_friends"}},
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
         {"btn_concern", "btn_drawCard", "btn_btmBack", "btn_btmAgain"}},
        {"CardPanel",
         [](KeyboardPlayTest& t) {
             t.showResult(t.startMatch());
             postCard(true);
             t.advance(0.5);
         },
         {"btn_look", "btn_share"}},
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
    EXPECT_EQ(tabRound(), c.order);
    EXPECT_EQ(focusedName(), c.order.front()) << "Tab wraps round";
    press(SDLK_TAB, KMOD_SHIFT);
    EXPECT_EQ(focusedName(), c.order.back()) << "Shift+Tab goes back";
}

INSTANTIATE_TEST_SUITE_P(Overlays, TabOrderTest, ::testing::Range<std::size_t>(0, 8),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(tabCases()[info.param].overlay);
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
    EXPECT_EQ(focusedName(), "btn_back") << "the focus moves onto what came on top";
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
    EXPECT_GT(framed.size.height, framed.size.width);
    press(SDLK_RETURN);
    advance(0.5);
    EXPECT_TRUE(lobby->getCardInfoLayer()->isVisible());
    EXPECT_EQ(top().kind, Kind::Overlay);
}

TEST_F(KeyboardPlayTest, MTurnsTheSoundOffAndOnAlsoUnderAnOverlay) {
    StartGameScene* lobby = startLobby();
    QYMusicUtil* music = QYMusicUtil::getInstrins();
    ASSERT_TRUE(music->getSoundSwitch());
    press(SDLK_m);
    EXPECT_FALSE(music->getSoundSwitch());
    lobby->getRulesLayer()->setVisible(true);
    press(SDLK_m);
    EXPECT_TRUE(music->getSoundSwitch());
}

TEST_F(KeyboardPlayTest, F11AndAltEnterToggleFullscreen) {
    startLobby();
    ASSERT_FALSE(sdlWindow->isFullscreen());
    press(SDLK_F11);
    EXPECT_TRUE(sdlWindow->isFullscreen());
    press(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(sdlWindow->isFullscreen());
    EXPECT_FALSE(keys->isFocusShown()) << "Alt+Enter is not a press";
}

}  // namespace
