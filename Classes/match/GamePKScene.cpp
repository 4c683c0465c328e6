#include "match/GamePKScene.h"

#include "data/QYPlayerData.h"
#include "engine/core/Log.h"

GamePKScene* GamePKScene::createWithIconCount(int count) {
    auto* scene = new GamePKScene(count);
    return engine::autoreleased(scene, scene->init() && scene->baseInit());
}

GamePKScene::GamePKScene(int iconCount) : iconCount_(iconCount) {
    engine::log("GamePKScene 的构造");
    QYPlayerData::isReadyOfFriendFightGame = false;
    QYPlayerData::leftCleanCountOfPKGame = 0;
    QYPlayerData::rightCleanCountOfPKGame = 0;
}

GamePKScene::~GamePKScene() {
    unscheduleAllCallbacks();
    QYPlayerData::resetPlayerData();
    engine::log("GamePKScene 析构");
}

bool GamePKScene::baseInit() {
    return iconCount_ > 0;
}
