// Touch dispatch: one touch at a time, priorities, claims, swallowing,
// nodes outside the running scene or hidden, changes during dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Layer.h"

namespace engine::test {
namespace {

// Sends touches through the test window, or straight into the dispatcher in frame pixels, and
// compares the log that the listeners write with the expected sequence. A listener is asked with
// began; one that returns true has claimed the touch and gets its later phases. The fixture's
// helpers create listeners that append to the shared events and locations, so a test that checks
// several touches clears these in between or expects the accumulated log.
class TouchTest : public EngineTest {
  protected:
    TouchDispatcher& dispatcher() { return Director::getInstance().getTouchDispatcher(); }

    // A listener that logs "<name>:<phase>" and claims when `claim` says so.
    TouchListener* listener(const std::string& name, bool claim = true, bool swallow = false) {
        TouchListener* l = TouchListener::create();
        l->setSwallowTouches(swallow);
        // The name and the claim are copied into the closures, since the parameters are gone by
        // the time a touch arrives; the log is reached through the fixture. Locations are noted in
        // began alone, one entry for each listener asked.
        l->onTouchBegan = [this, name, claim](const Touch& t) {
            events.push_back(name + ":began");
            locations.push_back(t.getLocation());
            return claim;
        };
        l->onTouchMoved = [this, name](const Touch&) { events.push_back(name + ":moved"); };
        l->onTouchEnded = [this, name](const Touch&) { events.push_back(name + ":ended"); };
        l->onTouchCancelled = [this, name](const Touch&) { events.push_back(name + ":cancelled"); };
        return l;
    }
    // Adds a node to the scene, or to the given parent, and ties a listener to it, so that the
    // node's place in the drawing order decides when the listener is asked.
    Node* listeningNode(const std::string& name, int z, bool claim = true, bool swallow = false,
                        Node* parent = nullptr) {
        Node* n = Node::create();
        (parent != nullptr ? parent : scene())->addChild(n, z);
        dispatcher().addListenerWithSceneGraphPriority(listener(name, claim, swallow), n);
        return n;
    }

    std::vector<std::string> events;
    std::vector<Vec2> locations;
};

TEST_F(TouchTest, FrontMostNodeFirstThenFixedPriorities) {
    dispatcher().addListenerWithFixedPriority(listener("fixed+1", false), 1);
    dispatcher().addListenerWithFixedPriority(listener("fixed-1", false), -1);
    listeningNode("back", 1, false);
    Node* front = listeningNode("front", 5, false);
    listeningNode("child", -1, false, false, front);  // drawn behind its parent
    listeningNode("sameZlater", 5, false);
    // No listener here claims, so all six are asked and the whole order shows: negative fixed
    // priority, then nodes from front to back, then positive. Of two siblings at z 5 the later one
    // is drawn on top and comes first. The child at -1 lies behind its parent but is still ahead
    // of "back".
    window().tap(Vec2(10, 10));
    EXPECT_EQ(events, (std::vector<std::string>{"fixed-1:began", "sameZlater:began", "front:began",
                                                "child:began", "back:began", "fixed+1:began"}));
}

TEST_F(TouchTest, OnlyClaimersFollowAndSwallowingStopsTheRest) {
    listeningNode("back", 1, true);
    listeningNode("mid", 2, false);
    listeningNode("front", 3, true);
    // The drag makes one move. "mid" declined at began and so is absent from the moved and ended
    // phases, though it didn't keep "back" from being asked.
    window().drag(Vec2(0, 0), Vec2(10, 0), 1);
    EXPECT_EQ(events,
              (std::vector<std::string>{"front:began", "mid:began", "back:began", "front:moved",
                                        "back:moved", "front:ended", "back:ended"}));
    events.clear();
    // Claiming and swallowing together end the round at this listener: those behind it don't even
    // get began. "front" claims too, but without swallowing it let the others through.
    listeningNode("top", 4, true, true);
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"top:began", "top:ended"}));
}

TEST_F(TouchTest, LocationsAreDesignCoordinatesWhateverTheWindow) {
    Director::getInstance().setDesignResolutionSize(720, 1280, ResolutionPolicy::ShowAll);
    // The window is half the design's size. The helper takes design coordinates, so the touch goes
    // to pixels and back: (100, 1000) becomes (50, 140) counted from the top, and must return
    // unchanged.
    window().setFrameSize(Size(360, 640));
    listeningNode("n", 0);
    window().touchDown(Vec2(100, 1000));
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_NEAR(locations[0].x, 100, 1e-3);
    EXPECT_NEAR(locations[0].y, 1000, 1e-3);
    // The raw backend entry: pixel (0, 0) is the top-left corner.
    dispatcher().handleFrameTouch(TouchPhase::Ended, 0, Vec2(0, 0));
    EXPECT_EQ(events.back(), "n:ended");
    // Pixels count y downwards and the design counts it upwards, so the top of the frame maps to
    // 1280.
    Vec2 corner = Director::getInstance().convertFrameToDesign(Vec2(0, 0));
    EXPECT_NEAR(corner.x, 0, 1e-3);
    EXPECT_NEAR(corner.y, 1280, 1e-3);
}

// Covering the window while it cuts at most 10 % of the design's width or
// height, fitting it whole past that; touches map through the same scale.
TEST_F(TouchTest, CoverUnlessCutFitsPastATenthAndTouchesFollow) {
    struct Case {
        Size frame;
        bool fits;  // the whole design shows, with margins
        float scale;
    };
    // Covering takes the larger of the two axis scales, fitting the smaller. For 720 × 1440
    // covering would need 1.125, making the design 810 wide and cutting 90 of it, 11 %, so it is
    // fitted at 1.0. For 648 × 1280 covering at 1.0 cuts 72 of 720, exactly the limit.
    const Case cases[] = {
        {{450, 800}, false, 0.625f},           // the design's own shape
        {{720, 1408}, false, 1.1f},            // a taller phone: 9 % of the width cut
        {{648, 1280}, false, 1.0f},            // exactly 10 % cut: still covered
        {{647, 1280}, true, 647.0f / 720.0f},  // one pixel past
        {{720, 1440}, true, 1.0f},
        {{800, 800}, true, 0.625f},
        {{1280, 720}, true, 0.5625f},
    };
    Director& director = Director::getInstance();
    director.setDesignResolutionSize(720, 1280, ResolutionPolicy::CoverUnlessCut);
    listeningNode("n", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width << " x " << c.frame.height);
        // The policy is set once before the loop; a change of the frame's size alone must make the
        // director work out the scale again.
        window().setFrameSize(c.frame);
        EXPECT_NEAR(director.getFrameScale().x, c.scale, 1e-4);
        EXPECT_EQ(director.hasMargins(), c.fits);
        if (c.fits) {
            EXPECT_EQ(director.getVisibleSize(), Size(720, 1280));
        }
        // The frame's centre is the design's; the design's top-left corner
        // sits where the scale puts it.
        Vec2 centre = director.convertFrameToDesign(Vec2(c.frame.width / 2, c.frame.height / 2));
        EXPECT_NEAR(centre.x, 360, 1e-2);
        EXPECT_NEAR(centre.y, 640, 1e-2);
        // Positive values are margins, negative ones the part cut off outside the frame. 800 × 800
        // at 0.625 gives (175, 0); 720 × 1408 at 1.1 gives (-36, 0), so the mapping must also hold
        // for pixels beyond the frame's edge.
        Vec2 corner((c.frame.width - 720 * c.scale) / 2, (c.frame.height - 1280 * c.scale) / 2);
        Vec2 topLeft = director.convertFrameToDesign(corner);
        EXPECT_NEAR(topLeft.x, 0, 1e-2);
        EXPECT_NEAR(topLeft.y, 1280, 1e-2);
        locations.clear();
        // One design unit right and down from the top left corner, written in pixels, must arrive
        // as (1, 1279).
        dispatcher().handleFrameTouch(TouchPhase::Began, 0, corner + Vec2(c.scale, c.scale));
        // The touch has to end before the next case, because a began is ignored while another
        // touch is active.
        dispatcher().handleFrameTouch(TouchPhase::Ended, 0, corner + Vec2(c.scale, c.scale));
        ASSERT_FALSE(locations.empty());
        EXPECT_NEAR(locations[0].x, 1, 1e-2);
        EXPECT_NEAR(locations[0].y, 1279, 1e-2);
    }
}

TEST_F(TouchTest, OneTouchAtATime) {
    listeningNode("n", 0);
    window().touchDown(Vec2(1, 1), 0);
    window().touchDown(Vec2(2, 2), 1);  // a second finger: ignored
    // The id decides, so the second finger's move and release are dropped too. Were its release
    // taken for the first finger's, "n:ended" would come too early and the real one would be lost.
    window().touchMove(Vec2(3, 3), 1);
    window().touchUp(Vec2(3, 3), 1);
    window().touchUp(Vec2(1, 1), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"n:began", "n:ended"}));
}

TEST_F(TouchTest, NodesOutsideTheRunningSceneOrHiddenGetNothing) {
    Node* loose = Node::create();
    // Without a parent nothing else holds these nodes, so the references keep them alive while
    // their listeners stay registered.
    RefPtr<Node> keep(loose);
    dispatcher().addListenerWithSceneGraphPriority(listener("loose"), loose);
    Scene* other = Scene::create();
    RefPtr<Scene> keepOther(other);
    Node* elsewhere = Node::create();
    other->addChild(elsewhere);
    dispatcher().addListenerWithSceneGraphPriority(listener("elsewhere"), elsewhere);
    Node* parent = Node::create();
    scene()->addChild(parent);
    // This node's own flag remains visible; the hidden parent alone keeps it from being asked.
    // After the parent is shown it answers, while "hidden", with its own flag off, still doesn't.
    listeningNode("hiddenByParent", 0, true, false, parent);
    parent->setVisible(false);
    Node* hidden = listeningNode("hidden", 0);
    hidden->setVisible(false);
    window().tap(Vec2(0, 0));
    EXPECT_TRUE(events.empty());
    parent->setVisible(true);
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"hiddenByParent:began", "hiddenByParent:ended"}));
}

TEST_F(TouchTest, ClaimerHiddenOrRemovedMidTouchGetsNoMore) {
    Node* a = listeningNode("a", 1);
    Node* b = listeningNode("b", 2);
    window().touchDown(Vec2(0, 0));
    // Both nodes have claimed by now. Hiding one and removing the other must stop the later
    // phases, so the claim is not enough by itself: the node's state is looked at again for each
    // phase.
    a->setVisible(false);
    b->removeFromParent();  // out of the scene (destroyed when the frame drains the pool)
    window().touchMove(Vec2(1, 0));
    window().touchUp(Vec2(1, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"b:began", "a:began"}));
    // The removed node still exists until the pool is drained, and its listener stays counted with
    // it. Removal from the scene already silences it.
    EXPECT_EQ(dispatcher().getListenerCount(), 2u);
    frame();
    EXPECT_EQ(dispatcher().getListenerCount(), 1u);  // b's listener went with b
}

TEST_F(TouchTest, HandlersMayAddAndRemoveListenersAndNodes) {
    Node* front = Node::create();
    scene()->addChild(front, 3);
    Node* back = listeningNode("back", 1);
    TouchListener* l = TouchListener::create();
    // The list of listeners changes while it is being walked. "back" is gone before its turn and
    // must not be called, and this listener's claim counts for nothing once it has removed itself,
    // so "front:ended" never appears. The second tap finds "added" alone.
    l->onTouchBegan = [&](const Touch&) {
        events.push_back("front:began");
        back->removeFromParent();        // destroys back and its listener
        listeningNode("added", 9);       // not part of this touch
        dispatcher().removeListener(l);  // itself
        return true;
    };
    l->onTouchEnded = [&](const Touch&) { events.push_back("front:ended"); };
    dispatcher().addListenerWithSceneGraphPriority(l, front);
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events, std::vector<std::string>{"front:began"});
    events.clear();
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"added:began", "added:ended"}));
}

TEST_F(TouchTest, HandlersMayReplaceThemselves) {
    // Each handler swaps itself for another while it runs and then reads its
    // own captures, which must still be alive.
    Node* n = Node::create();
    scene()->addChild(n);
    TouchListener* l = TouchListener::create();
    const std::string tag = "a capture long enough to keep the closure on the heap";
    l->onTouchBegan = [tag, l, this](const Touch&) {
        // Assigning to onTouchBegan replaces the function being executed. The next line still
        // reads tag from the old closure, so the dispatcher has to hold on to that closure until
        // the call returns.
        l->onTouchBegan = [](const Touch&) { return false; };
        events.push_back(tag + ":began");
        return true;
    };
    l->onTouchEnded = [tag, l, this](const Touch&) {
        l->onTouchEnded = nullptr;
        events.push_back(tag + ":ended");
    };
    dispatcher().addListenerWithSceneGraphPriority(l, n);
    window().tap(Vec2(0, 0));
    // The replacement began declines the touch, so this tap adds nothing to the log.
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{tag + ":began", tag + ":ended"}));
}

TEST_F(TouchTest, DisabledListenerIsSkippedAndCancelFollowsTheClaim) {
    Node* n = Node::create();
    scene()->addChild(n);
    TouchListener* l = listener("n");
    dispatcher().addListenerWithSceneGraphPriority(l, n);
    l->setEnabled(false);
    window().tap(Vec2(0, 0));
    EXPECT_TRUE(events.empty());
    // Enabling is enough for the listener to take part again; it kept its registration while
    // disabled.
    l->setEnabled(true);
    window().touchDown(Vec2(0, 0));
    window().touchCancel(Vec2(0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"n:began", "n:cancelled"}));
    // A cancel ends the touch as a release does. If it stayed active, later touches would be
    // ignored.
    EXPECT_FALSE(dispatcher().hasActiveTouch());
}

TEST_F(TouchTest, SceneReplacementMovesTouchesToTheNewScene) {
    listeningNode("old", 0);
    Scene* next = Scene::create();
    Node* n = Node::create();
    next->addChild(n);
    // The listener is registered before its scene runs and needs no second registration when the
    // scene takes over.
    dispatcher().addListenerWithSceneGraphPriority(listener("new"), n);
    Director::getInstance().replaceScene(next);
    // replaceScene() only schedules the change, so this tap still belongs to the old scene. The
    // switch comes with the next frame, after which the old node, now outside the running scene,
    // gets nothing.
    window().tap(Vec2(0, 0));  // replacement not yet in effect
    frame();
    window().tap(Vec2(0, 0));
    EXPECT_EQ(events,
              (std::vector<std::string>{"old:began", "old:ended", "new:began", "new:ended"}));
}

}  // namespace
}  // namespace engine::test
