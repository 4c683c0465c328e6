#pragma once
// Puts the Director on a manual clock with a running empty scene, and resets
// it afterwards so tests do not see each other's scenes or timers.

#include <gtest/gtest.h>

#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/scene/Scene.h"

namespace mivo::test {

class CoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        director().reset();
        director().setClock(&clock);
        scene = engine::Scene::create();
        director().runWithScene(scene);
        director().stepFrame(0);  // the scene starts running
    }
    void TearDown() override { director().reset(); }

    static engine::Director& director() { return engine::Director::getInstance(); }

    engine::ManualClock clock;
    engine::Scene* scene = nullptr;
};

}  // namespace mivo::test
