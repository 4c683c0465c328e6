/*
 * Builds a fixed scene graph, with no input or randomness, so every run of a benchmark draws the
 * same load. Everything hangs from the returned scene, stacked by z-order: the sprite row at 8,
 * tiles at 10, bars at 20, overlays from 99. The tiles' actions repeat without end, so the work
 * does not fade during a long run.
 */
#include "bench/common/MatchShapedScene.h"

#include "engine/actions/Interval.h"
#include "engine/actions/RepeatForever.h"
#include "engine/actions/Sequence.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace mivo::bench {

using namespace engine;

Scene* buildMatchShapedScene() {
    Scene* scene = Scene::create();
    for (int i = 0; i < 70; ++i) {
        Node* tile = Node::create();
        // Seven columns by ten rows, 85 apart: i = 69 is column 6, row 9, at (570, 965).
        tile->setPosition(60.0f + 85.0f * static_cast<float>(i % 7),
                          200.0f + 85.0f * static_cast<float>(i / 7));
        for (int k = 0; k < 5; ++k) {
            Sprite* s = Sprite::create(k == 1 ? "images/head_80.png" : "images/tile_64.png");
            s->setVisible(k == 2 || k == 0);  // frame hidden, normal shown, as a tile
            tile->addChild(s, k + 2);
            if (k == 2) {
                // Each 0.4 second round ends at full scale, where the next one starts.
                s->runAction(RepeatForever::create(
                    Sequence::create({ScaleTo::create(0.2f, 0.8f), ScaleTo::create(0.2f, 1.0f)})));
            }
        }
        scene->addChild(tile, 10);
    }
    for (int i = 0; i < 70; ++i) {
        Sprite* s = Sprite::create("images/tile_64.png");
        s->setPosition(10.0f * static_cast<float>(i), 1200.0f);
        s->setOpacity(200);
        scene->addChild(s, 8);
    }
    for (int i = 0; i < 2; ++i) {
        ProgressTimer* bar = ProgressTimer::create(Sprite::create("images/bar_100x40.png"));
        bar->setType(ProgressTimer::Type::Bar);
        // Anchored at the left edge and changing only in x, the bars fill rightwards, to 40 and 60
        // percent.
        bar->setMidpoint(Vec2(0, 0.5f));
        bar->setBarChangeRate(Vec2(1, 0));
        bar->setPercentage(40.0f + 20.0f * static_cast<float>(i));
        bar->setPosition(360, 1100.0f + 60.0f * static_cast<float>(i));
        scene->addChild(bar, 20);
    }
    for (int i = 0; i < 3; ++i) {
        Layer* overlay = Layer::create();
        for (int k = 0; k < 10; ++k) {
            overlay->addChild(Sprite::create("images/head_80.png"));
        }
        overlay->setVisible(false);
        scene->addChild(overlay, 99 + i);
    }
    return scene;
}

}  // namespace mivo::bench
