// match_screens: renders the match's screens to PNG with the GL renderer (a
// hidden window; SDL's offscreen driver where there is no display), so a
// person can look at them: the ready-go overlay, a match with a link line,
// the result (win and fail), the card draw, the exit and disconnect alerts
// and the Nubi toast; the keyboard focus on the board and on an alert; and a
// friend fight with both bars moving and its result with each state of the
// again button (idle, waiting, invited, the friend gone).
//
//   match_screens OUTPUT_DIR
//
// Game time runs on a manual clock; the network is not used (the results
// come as the notifications the dispatcher would post).
#include <cstdio>
#include <string>
#include <utility>

#include "board/BoardModel.h"
#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/core/TextObject.h"
#include "engine/input/TouchDispatcher.h"
#include "match/GameOverLayer.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"
#include "shell/KeyboardNavigator.h"
#include "tests/support/ScreenLanguage.h"
#include "tests/support/ScreenTool.h"

namespace {

using mivo::test::ScreenTool;

engine::Director& director() {
    return engine::Director::getInstance();
}

void advance(double seconds) {
    ScreenTool::advance(seconds);
}

void tapCell(BoardModel& board, BoardVec2 cell) {
    const BoardVec2 p = board.indexToScenePosition(cell.ix(), cell.iy());
    const engine::Vec2 frame = director().convertDesignToFrame(engine::Vec2(p.x, p.y));
    auto& touches = director().getTouchDispatcher();
    touches.handleFrameTouch(engine::TouchPhase::Began, 0, frame);
    touches.handleFrameTouch(engine::TouchPhase::Ended, 0, frame);
}

void postResult(bool win) {
    auto result = QYGameResultInfoModel::createShared();
    result->setIsWin(win);
    result->setGainedExp(win ? 18 : 6);
    result->setGainedNubi(win ? 30 : 10);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetStandAloneGameResult",
                                                               result.get());
}

engine::RefPtr<GameScene> newMatch() {
    // A match scene resets the opponent when it goes; the lobby would
    // refill it from the next match's answer.
    QYPlayerData::opponentInfo->setUid(42);
    QYPlayerData::opponentInfo->setName("对手玩家");
    QYPlayerData::opponentInfo->setLevel(6);
    engine::RefPtr<GameScene> scene(GameScene::createWithIconCount(10));
    if (scene) {
        director().replaceScene(scene.get());
        advance(1.0 / 60.0);
    }
    return scene;
}

/// A friend fight: both bars moving, then the result in each again state.
bool shootFight(ScreenTool& tool, const std::string& dir) {
    // The last match resets the player data when it goes: gone first.
    director().replaceScene(engine::Scene::create());
    advance(2.0 / 60.0);
    QYPlayerData::opponentInfo->setUid(43);
    QYPlayerData::opponentInfo->setName("好友小红");
    QYPlayerData::opponentInfo->setLevel(5);
    engine::RefPtr<GamePKScene> fight(GamePKScene::createWithIconCount(10));
    if (!fight) {
        std::fprintf(stderr, "match_screens: the fight scene cannot be made\n");
        return false;
    }
    director().replaceScene(fight.get());
    advance(1.0);
    QYPlayerData::isReadyOfFriendFightGame = true;  // the server's start
    advance(3.0);                                   // the poll thread, then ready-go
    bool ok = true;
    BoardModel& board = fight->getBoard();
    for (int step = 1; step <= 12; ++step) {
        for (int i = 0; i < 1 && board.hintPositions().size() == 2; ++i) {
            tapCell(board, board.hintPositions()[0]);
            tapCell(board, board.hintPositions()[1]);
            advance(0.3);
        }
        QYDataAccess access;
        QYPlayerData::leftCleanCountOfPKGame = step;
        QYPlayerData::rightCleanCountOfPKGame = step + step / 2;
    }
    advance(0.5);
    ok &= tool.shoot(dir, "fight_playing");

    auto result = QYGameResultInfoModel::createShared();
    result->setIsWin(false);
    result->setGainedExp(15);
    result->setGainedNubi(10);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetFriendFightGameResult",
                                                               result.get());
    advance(2.5);  // the entrance
    GameOverLayer* over = fight->getScreen().gameOverLayer();
    const std::pair<RematchState, const char*> shots[] = {
        {RematchState::Idle, "fight_result_again"},
        {RematchState::Waiting, "fight_result_waiting"},
        {RematchState::Invited, "fight_result_invited"},
        {RematchState::FriendGone, "fight_result_friend_left"}};
    for (const auto& [state, name] : shots) {
        over->setupGameAgainState(state);
        advance(1.0 / 60.0);
        ok &= tool.shoot(dir, name);
    }
    return ok;
}

/// Every screen, into `dir`; the exit code.
int shootAll(ScreenTool& tool, const std::string& dir) {
    GameScene::setupLobbySceneMaker([](int) { return engine::Scene::create(); });

    QYUserData::userInfo->setName("小明");
    QYUserData::userInfo->setLevel(4);
    QYUserData::userInfo->setCurrentEXP(45);
    QYUserData::userInfo->setSumExp(100);
    QYUserData::setupNubi(120);

    bool ok = true;
    engine::RefPtr<GameScene> scene = newMatch();
    if (!scene) {
        std::fprintf(stderr, "match_screens: the match scene cannot be made\n");
        return 1;
    }
    advance(0.5);  // the bar on its way to 80 %
    ok &= tool.shoot(dir, "match_readygo");
    advance(1.0);  // the ready sign
    ok &= tool.shoot(dir, "match_readygo_sign");

    advance(3.0);  // playing; the opponent has cleared a few
    BoardModel& board = scene->getBoard();
    const BoardVec2 a = board.hintPositions()[0];
    const BoardVec2 b = board.hintPositions()[1];
    tapCell(board, a);
    tapCell(board, b);
    advance(1.0 / 60.0);
    ok &= tool.shoot(dir, "match_link");
    advance(0.5);
    for (int i = 0; i < 8 && board.hintPositions().size() == 2; ++i) {
        const BoardVec2 p = board.hintPositions()[0];
        const BoardVec2 q = board.hintPositions()[1];
        tapCell(board, p);
        tapCell(board, q);
        advance(0.6);
    }
    advance(3.0);
    ok &= tool.shoot(dir, "match_playing");

    scene->GameOver();
    postResult(true);
    advance(1.0);
    ok &= tool.shoot(dir, "match_result_win");

    auto draw = QYDrawCardResultInfoModel::createShared();
    draw->setIsGetCard(true);
    draw->setCardNumber(3);
    draw->setGatherNumber(2);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetDrawNiangCardResult",
                                                               draw.get());
    advance(0.2);
    ok &= tool.shoot(dir, "match_card");
    draw->setWasOwned(true);  // a copy of a card already owned
    engine::NotificationCenter::getInstance().postNotification("RAV_GetDrawNiangCardResult",
                                                               draw.get());
    QYUserData::cardCopies[2] = 2;  // as the server would answer the panel's question
    engine::NotificationCenter::getInstance().postNotification("RAV_RefreshCardCopies");
    advance(1.0);
    ok &= tool.shoot(dir, "match_card_copy");
    draw->setWasOwned(false);
    draw->setIsGetCard(false);
    draw->setGatherNumber(0);
    engine::NotificationCenter::getInstance().postNotification("RAV_GetDrawNiangCardResult",
                                                               draw.get());
    advance(0.2);
    ok &= tool.shoot(dir, "match_card_none");

    scene = newMatch();
    advance(3.5);
    QYToastUtil::makeToast(scene.get(), "images/qy_toast_nbBuGou.png");
    scene->GameOver();
    postResult(false);
    advance(1.0);
    ok &= tool.shoot(dir, "match_result_fail");

    scene = newMatch();
    advance(3.5);
    QYAlertUtil::makeAlertOfExitGame(scene.get(), nullptr);
    advance(0.4);
    ok &= tool.shoot(dir, "match_alert_exit");
    scene = newMatch();
    advance(3.5);
    QYAlertUtil::makeAlertOfDisconnect(scene.get(), nullptr);
    advance(0.4);
    ok &= tool.shoot(dir, "match_alert_disconnect");

    // Keyboard play: the focus frame on a board cell, then on the exit
    // alert's buttons (the keys as the window hands them on).
    {
        KeyboardNavigator keys;
        auto key = [&keys](engine::Key k, bool shift = false) {
            engine::KeyEvent event;
            event.key = k;
            event.shift = shift;
            keys.onKey(event);
            advance(1.0 / 60.0);
        };
        scene = newMatch();
        advance(3.5);
        key(engine::Key::Right);  // shows the focus on the board
        key(engine::Key::Right);
        key(engine::Key::Up);
        key(engine::Key::Enter);
        key(engine::Key::Right);
        advance(0.3);
        ok &= tool.shoot(dir, "keyboard_focus_board");
        key(engine::Key::Escape);
        advance(0.4);
        key(engine::Key::Tab);
        ok &= tool.shoot(dir, "keyboard_focus_alert");
        // A fresh board: onto it, then Down three times (the frame goes down
        // the screen, three rows below the top-left cell).
        scene = newMatch();
        advance(3.5);
        key(engine::Key::Right);
        for (int i = 0; i < 3; ++i) {
            key(engine::Key::Down);
        }
        advance(0.3);
        ok &= tool.shoot(dir, "keyboard_board_down");
    }

    scene.reset();
    ok &= shootFight(tool, dir);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    argc = mivo::test::takeScreenLanguage(argc, argv);
    return ScreenTool::run("match_screens", MIVO_RESOURCE_ROOT, argc, argv, shootAll);
}
