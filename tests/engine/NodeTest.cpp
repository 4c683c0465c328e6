// Node geometry, opacity, colour, z-order, visibility, program and the
// lifetime of a node's actions and timers.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/scene/Layer.h"
#include "engine/scene/NodeSearch.h"
#include "engine/scene/Sprite.h"

namespace engine::test {
namespace {

// Compares each axis within a thousandth, since rotation goes through float arithmetic and need
// not land exactly on whole numbers.
void expectNear(Vec2 actual, Vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

class NodeTest : public EngineTest {};

// Each row maps a local point to the parent's space: subtract anchor times size, scale, rotate,
// then add the position. For "scaled about anchor" the anchor lies at (5, 10), so (0, 0) becomes
// (-5, -10), scaled by (2, 3) to (-10, -30), and moved by (100, 50) to (90, 20).
TEST_F(NodeTest, TransformsCombinePositionAnchorScaleAndClockwiseRotation) {
    struct Case {
        const char* what;
        Vec2 position, anchor;
        Size size;
        float sx, sy, rotation;
        Vec2 local, expectedParent;
    };
    const Case cases[] = {
        {"identity", {0, 0}, {0, 0}, {10, 10}, 1, 1, 0, {3, 4}, {3, 4}},
        {"moved", {100, 50}, {0, 0}, {10, 10}, 1, 1, 0, {3, 4}, {103, 54}},
        {"centre anchor", {100, 50}, {0.5f, 0.5f}, {10, 20}, 1, 1, 0, {5, 10}, {100, 50}},
        {"anchor corner", {100, 50}, {0.5f, 0.5f}, {10, 20}, 1, 1, 0, {0, 0}, {95, 40}},
        {"scaled about anchor", {100, 50}, {0.5f, 0.5f}, {10, 20}, 2, 3, 0, {0, 0}, {90, 20}},
        // Clockwise: a point right of the anchor goes below it.
        {"rotated 90 cw", {0, 0}, {0, 0}, {10, 10}, 1, 1, 90, {1, 0}, {0, -1}},
        {"rotated 90 cw, up", {0, 0}, {0, 0}, {10, 10}, 1, 1, 90, {0, 1}, {1, 0}},
    };
    for (const Case& c : cases) {
        // A failure inside expectNear reports the helper's own line, so the trace is what tells
        // which row failed.
        SCOPED_TRACE(c.what);
        Node* n = Node::create();
        n->setContentSize(c.size);
        n->setAnchorPoint(c.anchor);
        n->setPosition(c.position);
        n->setScale(c.sx, c.sy);
        n->setRotation(c.rotation);
        expectNear(n->getNodeToParentTransform().apply(c.local), c.expectedParent);
    }
}

TEST_F(NodeTest, WorldTransformChainsParentsAndConvertsBothWays) {
    Node* parent = Node::create();
    parent->setPosition(100, 200);
    parent->setScale(2.0f);
    Node* child = Node::create();
    child->setPosition(10, 5);
    parent->addChild(child);
    scene()->addChild(parent);
    // From the inside out: (1, 1) plus the child's (10, 5) is (11, 6), doubled by the parent to
    // (22, 12), then moved by (100, 200) to (122, 212).
    expectNear(child->convertToWorldSpace(Vec2(1, 1)), Vec2(122, 212));
    expectNear(child->convertToNodeSpace(Vec2(122, 212)), Vec2(1, 1));
    // Moving the parent later is seen (no stale cache).
    parent->setPosition(0, 0);
    expectNear(child->convertToWorldSpace(Vec2(0, 0)), Vec2(20, 10));
}

TEST_F(NodeTest, BoundingBoxIsContentInParentSpace) {
    Sprite* s = Sprite::create("images/tile_64.png");
    ASSERT_NE(s, nullptr);
    s->setPosition(100, 100);
    s->setScale(0.5f);
    Rect box = s->getBoundingBox();
    // The 64-unit tile at half scale is 32 wide and centred on its position, so its left edge is
    // 100 - 16 = 84.
    EXPECT_FLOAT_EQ(box.minX(), 84);
    EXPECT_FLOAT_EQ(box.minY(), 84);
    EXPECT_FLOAT_EQ(box.size.width, 32);
}

TEST_F(NodeTest, OpacityCascadesUnlessSwitchedOff) {
    Node* root = Node::create();
    Node* mid = Node::create();
    Node* leaf = Node::create();
    root->addChild(mid);
    mid->addChild(leaf);
    root->setOpacity(128);
    leaf->setOpacity(255);
    // The leaf is fully opaque itself, so what it displays is the 128 of the root, passed down
    // through mid.
    EXPECT_EQ(leaf->getDisplayedOpacity(), 128);
    mid->setOpacity(0);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 0);
    mid->setOpacity(255);
    // Switching the cascade off on mid affects only what mid hands down: mid still takes 128 from
    // the root, while the leaf falls back to its own 255.
    mid->setCascadeOpacityEnabled(false);
    EXPECT_EQ(mid->getDisplayedOpacity(), 128);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 255);
}

TEST_F(NodeTest, EqualZOrderKeepsAdditionOrderAndZOrderChangesResort) {
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    parent->addChild(a, 5);
    parent->addChild(b, 1);
    parent->addChild(c, 5);
    // b comes first with the lowest order; a and c tie at 5 and stay in the order they were added.
    ASSERT_EQ(parent->getChildren(), (std::vector<Node*>{b, a, c}));
    b->setLocalZOrder(9);
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{a, c, b}));
}

TEST_F(NodeTest, VisibleInHierarchyNeedsEveryAncestor) {
    Node* a = Node::create();
    Node* b = Node::create();
    a->addChild(b);
    EXPECT_TRUE(b->isVisibleInHierarchy());
    a->setVisible(false);
    // Hiding the parent leaves the child's own flag alone; only the hierarchy query looks at
    // ancestors.
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(b->isVisibleInHierarchy());
}

// Overlay counts calls to its override, so the test fails if Hide changes visibility without going
// through the virtual method.
TEST_F(NodeTest, SetVisibleIsVirtualForActionsToo) {
    struct Overlay : Node {
        int calls = 0;
        void setVisible(bool v) override {
            ++calls;
            Node::setVisible(v);
        }
    };
    auto* overlay = new Overlay();
    // Made with new rather than create, so the test has to hand over the initial reference itself;
    // the scene then keeps the node alive for the checks after the frame.
    overlay->autorelease();
    scene()->addChild(overlay);
    overlay->runAction(Hide::create());
    frame();
    EXPECT_EQ(overlay->calls, 1);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(NodeTest, ProgramIsSharedByReferenceAndDefaultsToTheStandardOne) {
    Sprite* a = Sprite::create("images/tile_64.png");
    Sprite* b = Sprite::create("images/tile_64.png");
    GLProgram* standard =
        GLProgramCache::getInstance().getGLProgram(GLProgram::kPositionTextureColorNoMvp);
    EXPECT_EQ(a->getGLProgram(), standard);
    GLProgram* gray = GLProgram::createWithFilenames("file/test.vsh", "file/test.fsh");
    ASSERT_NE(gray, nullptr);
    a->setGLProgram(gray);
    b->setGLProgram(gray);
    // Read once both sprites hold the program. Only the difference is compared later, so other
    // holders of a reference do not matter.
    std::uint32_t before = gray->getReferenceCount();
    a->setGLProgram(standard);
    EXPECT_EQ(gray->getReferenceCount(), before - 1);
    EXPECT_EQ(b->getGLProgram(), gray);
}

TEST_F(NodeTest, DestroyingANodeStopsItsActionsAndTimers) {
    // This reference outlives the node, so the action can still be asked about its state and
    // target after the node is gone.
    RefPtr<Action> move(MoveTo::create(1.0f, Vec2(100, 0)));
    int fired = 0;
    {
        Node* n = Node::create();
        scene()->addChild(n);
        n->runAction(move.get());
        n->schedule(
            "t", [&](float) { ++fired; }, 0.1f);
        // Three frames are about 0.05 s, short of the timer's 0.1 s, so fired is still 0 when the
        // node goes.
        frames(3);
        EXPECT_TRUE(move->isRunning());
        n->removeFromParent();  // last reference: destroyed
    }
    // Thirty more frames, about 0.5 s, would fire a surviving timer but not finish the 1 s move,
    // so a stopped action here is due to the node's destruction and not to its running out.
    frames(30);
    EXPECT_FALSE(move->isRunning());
    EXPECT_EQ(move->getTarget(), nullptr);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(Director::getInstance().getActionManager().getNumberOfRunningActions(), 0u);
}

TEST_F(NodeTest, ActionsWaitWhileTheNodeIsNotInTheRunningScene) {
    Node* n = Node::create();
    // No parent holds the node during the first 30 frames or while it is detached later, so this
    // reference keeps it alive.
    RefPtr<Node> keep(n);
    n->runAction(MoveTo::create(0.5f, Vec2(60, 0)));
    frames(30);
    // Thirty frames are the whole 0.5 s of the move, yet no time has counted for it outside the
    // scene.
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
    scene()->addChild(n);
    frames(15);
    EXPECT_NEAR(n->getPositionX(), 30.0f, 1e-3f);
    n->removeFromParentAndCleanup(false);  // exits, actions paused, not stopped
    frames(30);
    EXPECT_NEAR(n->getPositionX(), 30.0f, 1e-3f);
    scene()->addChild(n);
    // The move resumes where it paused: 15 frames took it to 30, and these 15 cover the remaining
    // half to 60.
    frames(15);
    EXPECT_FLOAT_EQ(n->getPositionX(), 60.0f);
}

TEST_F(NodeTest, RemovingWithCleanupStopsActions) {
    Node* n = Node::create();
    RefPtr<Node> keep(n);
    scene()->addChild(n);
    n->runAction(MoveTo::create(0.5f, Vec2(60, 0)));
    n->removeFromParent();
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    scene()->addChild(n);
    // Forty frames exceed the 0.5 s of the move, so a position still at the origin shows that
    // adding the node again does not revive a cleaned-up action.
    frames(40);
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
}

TEST_F(NodeTest, LayerAndSceneCoverTheDesignArea) {
    // Set before the layer is created, so that the layer can take its size from the new design
    // area.
    Director::getInstance().setDesignResolutionSize(720, 1280, ResolutionPolicy::ShowAll);
    Layer* layer = Layer::create();
    EXPECT_EQ(layer->getContentSize(), Size(720, 1280));
    EXPECT_EQ(layer->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(scene()->getContentSize(), Size(720, 1280));
}

// A name is found at any depth, depth first; the visible search does not
// look into a hidden node, however deep what it holds.
TEST_F(NodeTest, ANameIsFoundDepthFirstAndAHiddenNodeHidesWhatItHolds) {
    Node* root = Node::create();
    Node* first = Node::create();
    Node* deep = Node::create();
    Node* second = Node::create();
    root->addChild(first);
    first->addChild(deep);
    root->addChild(second);
    deep->setName("btn");
    second->setName("btn");
    root->setName("root");
    scene()->addChild(root);

    EXPECT_EQ(findNamed(root, "root"), root);
    EXPECT_EQ(findNamed(root, "btn"), deep);  // first's subtree before second
    EXPECT_EQ(findVisibleNamed(root, "btn"), deep);
    EXPECT_EQ(findNamed(root, "none"), nullptr);
    // A null root is allowed and finds nothing.
    EXPECT_EQ(findNamed(nullptr, "btn"), nullptr);

    first->setVisible(false);
    // The plain search ignores visibility, so it still reaches deep under the hidden first; the
    // visible one passes over that subtree and goes on to second.
    EXPECT_EQ(findNamed(root, "btn"), deep);
    EXPECT_EQ(findVisibleNamed(root, "btn"), second);
    second->setVisible(false);
    EXPECT_EQ(findVisibleNamed(root, "btn"), nullptr);
    root->setVisible(false);
    // The starting node is subject to the same rule: hidden, it is not found even by its own name.
    EXPECT_EQ(findVisibleNamed(root, "root"), nullptr);
}

}  // namespace
}  // namespace engine::test
