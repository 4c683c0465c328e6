#pragma once
// GamePKScene: the scene of a friend fight. Both players play at once on
// boards of their own; the server relays both counts and decides the end.

#include "engine/scene/Scene.h"

class GamePKScene : public engine::Scene {
  public:
    /// `count` (at most 10) becomes the board's icon count.
    static GamePKScene* createWithIconCount(int count);

  protected:
    explicit GamePKScene(int iconCount);
    ~GamePKScene() override;
    bool baseInit();

  private:
    int iconCount_;
};
