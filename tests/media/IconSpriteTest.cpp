// The tile sprite: looks, selection sound, the destroy and type-change
// animations on the manual clock.

#include <string>

#include "MediaFixture.h"
#include "board/IconSprite.h"

namespace mediatest {
namespace {

// Checks the board tile by driving it on a manual clock and reading back what the headless
// renderer drew and what the recording audio engine was asked to play. A test makes a tile through
// tile(), which puts it in the running scene, then starts a selection, destroy or type change and
// moves the clock with advance() or frame(). drawn() itself runs a frame, so calling it also moves
// an animation on by 1/60 s. The timing tests count in such frames: a destroy takes 24 of them,
// and a type change takes 12 to shrink and 12 to grow back.
class IconSpriteTest : public MediaFixture {
  protected:
    IconSprite* tile(int type) {
        IconSprite* sprite = IconSprite::createWithType(type);
        sprite->setPosition(200, 300);
        scene()->addChild(sprite);
        return sprite;
    }

    /// The pictures of `sprite`'s children that the last frame drew.
    std::vector<std::string> drawn(IconSprite* sprite) {
        // The renderer reports the last frame, so one has to run first or the list would show the
        // tile as it was before the latest change.
        frame();
        std::vector<std::string> out;
        for (const engine::DrawnPicture& p : renderer().visiblePictures()) {
            // Climbs from the drawn node through its parents. A picture counts when the tile is
            // met on the way, and the break adds it once. Pictures from elsewhere in the scene
            // reach the null parent and are left out.
            for (const engine::Node* n = p.node; n != nullptr; n = n->getParent()) {
                if (n == sprite) {
                    out.push_back(p.texture);
                    break;
                }
            }
        }
        return out;
    }

    std::size_t selectSounds() const {
        std::size_t n = 0;
        // The cast relies on the fixture having installed a RecordingAudioEngine. The fixture's
        // audio() does the same cast but is not const, so this const method cannot call it.
        for (const engine::AudioCall& call :
             static_cast<engine::RecordingAudioEngine&>(engine::AudioEngine::getInstance())
                 .calls()) {
            n += call.kind == engine::AudioCall::Kind::PlayEffect &&
                         call.path == "sound/e_selected.mp3"
                     ? 1
                     : 0;
        }
        return n;
    }
};

using Pictures = std::vector<std::string>;

TEST_F(IconSpriteTest, ChildrenAreCentredInTheirFixedOrder) {
    IconSprite* s = tile(3);
    EXPECT_EQ(s->getIconType(), 3);
    EXPECT_FALSE(s->getSelectionState());
    // The list order is the expected child order and the number is the expected z-order, 2 to 6.
    // Both are checked, since the position in the child list and the z-order are separate values.
    const std::vector<std::pair<engine::Sprite*, int>> children = {
        {s->selectedFrameSprite(), 2}, {s->boomSprite(), 3},    {s->normalSprite(), 4},
        {s->selectedSprite(), 5},      {s->destroySprite(), 6},
    };
    // Must be an ASSERT: the loop below indexes getChildren() by this count, and a shorter list
    // would be read past its end.
    ASSERT_EQ(s->getChildrenCount(), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        engine::Sprite* child = children[i].first;
        EXPECT_EQ(s->getChildren()[i], child);  // drawing order back to front
        EXPECT_EQ(child->getLocalZOrder(), children[i].second);
        EXPECT_EQ(child->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
        EXPECT_EQ(child->getPosition(), engine::Vec2(0, 0));
    }
    EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_3.png"});
    std::optional<engine::DrawnPicture> p = renderer().findVisible("images/icon_normal_3.png");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->centre, engine::Vec2(200, 300));
}

TEST_F(IconSpriteTest, TypeZeroDrawsNothingAndIsNotSelected) {
    IconSprite* s = tile(0);
    EXPECT_EQ(s->getIconType(), 0);
    EXPECT_FALSE(s->getSelectionState());
    EXPECT_TRUE(drawn(s).empty());
}

TEST_F(IconSpriteTest, OutOfRangeTypesEmptyTheTileAndTheSameTypeReloadsNothing) {
    // 11 is one past the last type and -1 is one below the empty type 0.
    for (int bad : {11, -1}) {
        SCOPED_TRACE(bad);
        // Starts from a filled tile, so that an empty result shows that setupIconType cleared it.
        IconSprite* s = tile(4);
        s->setupIconType(bad);
        EXPECT_EQ(s->getIconType(), 0);
        EXPECT_TRUE(drawn(s).empty());
        s->removeFromParent();
    }
    IconSprite* s = tile(7);
    engine::Texture* before = s->normalSprite()->getTexture();
    engine::TextureCache::getInstance().removeAllTextures();  // a reload would make new ones
    s->setupIconType(7);
    EXPECT_EQ(s->normalSprite()->getTexture(), before);
    s->setupIconType(8);
    EXPECT_EQ(s->normalSprite()->getTexture()->getKey(), "images/icon_normal_8.png");
    EXPECT_EQ(s->selectedSprite()->getTexture()->getKey(), "images/icon_selected_8.png");
    EXPECT_EQ(s->destroySprite()->getTexture()->getKey(), "images/icon_destroy_8.png");
}

TEST_F(IconSpriteTest, EveryTypeHasItsThreeLooks) {
    for (int type = 1; type <= 10; ++type) {
        SCOPED_TRACE(type);
        IconSprite* s = tile(type);
        const std::string n = std::to_string(type);
        EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_" + n + ".png"});
        s->setupSelected(true);
        // Back to front: the frame has z-order 2 and the selected picture 5, so the frame is
        // listed first. In the destroy look the burst, at 3, likewise comes before the destroy
        // picture, at 6.
        EXPECT_EQ(drawn(s), (Pictures{"images/icon_selected_kuang.png",
                                      "images/icon_selected_" + n + ".png"}));
        // Destroying a selected tile has to hide both the selected picture and its frame. The
        // expected list is exact, so a leftover of either would fail.
        s->destroyIcon(nullptr);
        EXPECT_EQ(drawn(s), (Pictures{"images/icon_boom_animationBg.png",
                                      "images/icon_destroy_" + n + ".png"}));
        s->removeFromParent();
    }
}

TEST_F(IconSpriteTest, SelectingPlaysTheSoundEveryTimeButSwitchesTheLookOnce) {
    IconSprite* s = tile(2);
    s->setupSelected(true);
    EXPECT_TRUE(s->getSelectionState());
    EXPECT_EQ(selectSounds(), 1u);
    EXPECT_TRUE(logs.contains("执行被选中动画"));

    // Clears the lines of the first selection, so the empty log below speaks for the second call
    // alone.
    logs.clear();
    s->setupSelected(true);
    EXPECT_EQ(selectSounds(), 2u);
    EXPECT_TRUE(logs.lines().empty());

    s->setupSelected(false);
    EXPECT_FALSE(s->getSelectionState());
    EXPECT_EQ(selectSounds(), 2u);  // deselecting is silent
    EXPECT_TRUE(logs.contains("执行取消选中的动画"));
    EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_2.png"});
}

TEST_F(IconSpriteTest, DestroyPulsesForFourTenthsOfASecondThenEmptiesAndCallsBackOnce) {
    IconSprite* s = tile(6);
    s->setupSelected(true);
    int calls = 0;
    s->destroyIcon([&] {
        ++calls;
        EXPECT_EQ(s->getIconType(), 0);  // the tile is empty when the callback runs
    });
    EXPECT_TRUE(s->isDestroying());
    // Six frames of 1/60 s. The burst peaks at 1.2 here and is down to 0.8 after six more.
    advance(0.1);
    EXPECT_NEAR(s->boomSprite()->getScale(), 1.2f, 1e-4);
    EXPECT_FLOAT_EQ(s->destroySprite()->getScale(), 1.0f);  // the picture stays still
    advance(0.1);
    EXPECT_NEAR(s->boomSprite()->getScale(), 0.8f, 1e-4);
    // Runs 11 frames. With the 12 already gone that makes 23, one short of the end, so the
    // callback must still be pending and the type unchanged.
    advance(0.4 - 0.2 - 1.0 / 60.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s->getIconType(), 6);
    frame();  // the 24th frame: 0.4 s
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s->isDestroying());
    EXPECT_FALSE(s->getSelectionState());
    EXPECT_TRUE(drawn(s).empty());
    advance(1.0);
    EXPECT_EQ(calls, 1);
}

TEST_F(IconSpriteTest, ATypeChangeDuringADestroyFinishesItAtOnce) {
    IconSprite* s = tile(5);
    int calls = 0;
    s->destroyIcon([&] { ++calls; });
    advance(0.2);
    // The running destroy is completed inside this call: the tile is emptied and its callback
    // fires before the type change starts. The change then begins from type 0 and needs its own
    // 0.4 s to arrive at 9.
    s->changeIconTypeWithAnimation(9);
    EXPECT_EQ(calls, 1);  // before the new animation has run a single frame
    EXPECT_EQ(s->getIconType(), 0);
    EXPECT_EQ(s->boomSprite()->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(s->boomSprite()->isVisible());
    advance(0.2);  // where the stopped burst would have ended
    EXPECT_EQ(calls, 1);
    advance(0.2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->getIconType(), 9);
    EXPECT_FLOAT_EQ(s->normalSprite()->getScale(), 1.0f);
    EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_9.png"});
}

TEST_F(IconSpriteTest, TypeChangeShrinksSwapsWhileHiddenAndGrows) {
    IconSprite* s = tile(5);
    s->setupSelected(true);
    s->changeIconTypeWithAnimation(0);
    EXPECT_FALSE(s->getSelectionState());
    // Eleven of the twelve shrinking frames. The swap belongs to the twelfth, so the old type and
    // texture must still be in place.
    advance(0.2 - 1.0 / 60.0);
    EXPECT_EQ(s->getIconType(), 5);  // still shrinking, old picture
    EXPECT_TRUE(s->normalSprite()->isVisible());
    EXPECT_EQ(s->normalSprite()->getTexture()->getKey(), "images/icon_normal_5.png");
    advance(1.0 / 60.0);
    EXPECT_EQ(s->getIconType(), 0);
    // The swap happens at the smallest scale, 0.1, where the change of picture hardly shows.
    EXPECT_NEAR(s->normalSprite()->getScale(), 0.1f, 1e-3);
    EXPECT_EQ(s->normalSprite()->getTexture(), nullptr);
    advance(0.2);
    EXPECT_FLOAT_EQ(s->normalSprite()->getScale(), 1.0f);
    EXPECT_TRUE(s->normalSprite()->isVisible());
    EXPECT_TRUE(drawn(s).empty());  // grown back, but empty

    // And to a real type the new picture appears at full size.
    s->changeIconTypeWithAnimation(1);
    // Covers both halves, 0.2 s of shrinking and 0.2 s of growing.
    advance(0.4);
    EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_1.png"});
    EXPECT_FLOAT_EQ(s->normalSprite()->getScale(), 1.0f);
}

TEST_F(IconSpriteTest, ASecondDestroyFinishesTheFirstSoNoCallbackIsLost) {
    IconSprite* s = tile(3);
    int first = 0;
    int second = 0;
    s->destroyIcon([&] { ++first; });
    advance(0.1);
    // The first destroy is finished within this call, so its callback has run by the next line.
    // The second then takes a full 0.4 s of its own, although the tile is already empty.
    s->destroyIcon([&] { ++second; });
    EXPECT_EQ(first, 1);
    advance(0.4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(drawn(s).empty());
}

TEST_F(IconSpriteTest, AnInterruptedDestroyWithoutCallbackLeavesNoBurstBehind) {
    IconSprite* s = tile(4);
    s->destroyIcon(nullptr);
    advance(0.1);
    // Finishing the destroy has set the type to 0, so 4 is a real change again. If the tile still
    // counted as type 4, it could be taken for no change and stay empty. The destroy had no
    // callback, so finishing it must also cope with a null one.
    s->changeIconTypeWithAnimation(4);  // the type it had before the destroy
    advance(0.4);
    EXPECT_EQ(s->getIconType(), 4);
    EXPECT_EQ(drawn(s), Pictures{"images/icon_normal_4.png"});
}

TEST_F(IconSpriteTest, ATileDestroyedWithItsSceneDropsThePendingCallback) {
    // Declared outside the inner block because the callback holds a reference to it and the check
    // comes after the tile is gone.
    int calls = 0;
    {
        IconSprite* s = tile(2);
        s->destroyIcon([&] { ++calls; });
        advance(0.1);
        s->removeFromParent();  // the last reference: the tile is gone
    }
    // Well past the 0.4 s at which the destroy would have ended.
    advance(1.0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace mediatest
