// The overlay base: each real change of visibility runs its two hooks in
// order, around the visibility change; no change runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MatchFixture.h"
#include "engine/core/RefPtr.h"
#include "overlays/QYBaseLayer.h"

namespace {

class HookRecorder : public QYBaseLayer {
  public:
    static HookRecorder* create() {
        auto* layer = new HookRecorder();
        return engine::autoreleased(layer, layer->init());
    }
    std::vector<std::string> calls;

  protected:
    void layerWillAppear() override { record("willAppear"); }
    void layerWillDisappear() override { record("willDisappear"); }
    void layerDidAppear() override { record("didAppear"); }
    void layerDidDisappear() override { record("didDisappear"); }

  private:
    // Each entry carries the visibility seen by the hook.
    void record(const char* hook) {
        calls.push_back(std::string(hook) + (isVisible() ? ":shown" : ":hidden"));
    }
};

using QYBaseLayerTest = matchtest::MatchFixture;

TEST_F(QYBaseLayerTest, EachRealChangeRunsItsTwoHooksAroundTheChange) {
    engine::RefPtr<HookRecorder> layer(HookRecorder::create());
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->isVisible());  // a node is created visible

    layer->setVisible(false);  // the customary hide right after creation
    EXPECT_EQ(layer->calls,
              (std::vector<std::string>{"willDisappear:shown", "didDisappear:hidden"}));
    layer->calls.clear();

    layer->setVisible(true);
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"willAppear:hidden", "didAppear:shown"}));
    EXPECT_TRUE(layer->isVisible());
}

TEST_F(QYBaseLayerTest, SettingTheCurrentVisibilityRunsNoHook) {
    engine::RefPtr<HookRecorder> layer(HookRecorder::create());
    layer->setVisible(true);
    EXPECT_TRUE(layer->calls.empty());
    layer->setVisible(false);
    layer->calls.clear();
    layer->setVisible(false);
    EXPECT_TRUE(layer->calls.empty());
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(QYBaseLayerTest, HiddenThroughTheNodeInterfaceStillRunsTheHooks) {
    // Callers that hold the overlay as a plain node must reach the hooks too.
    engine::RefPtr<HookRecorder> layer(HookRecorder::create());
    engine::Node* asNode = layer.get();
    asNode->setVisible(false);
    EXPECT_EQ(layer->calls.size(), 2u);
}

}  // namespace
