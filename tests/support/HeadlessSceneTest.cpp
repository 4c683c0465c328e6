/*
 * Runs scenes on a headless backend owned by the fixture, while the shared Director is reset at
 * start and stop so that no scene or listener carries over. The engine has to be started before a
 * scene is run, and time moves only as frames are stepped. Stopping also fails the test if the
 * Director skipped a redraw that was needed.
 */
#include "tests/support/HeadlessSceneTest.h"

#include "engine/base/Director.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/RenderQueue.h"

namespace engine::test {

void HeadlessSceneTest::startEngine(const std::string& resourceRoot) {
    Director& director = Director::getInstance();
    director.reset();
    director.getTouchDispatcher().removeAllListeners();
    director.getActionManager().removeAllActions();
    backend_ = std::make_unique<HeadlessBackend>();
    FileUtils::getInstance().setResourceRoot(resourceRoot);
    TextureCache::getInstance().removeAllTextures();
}

void HeadlessSceneTest::runScene() {
    scene_ = Scene::create();
    Director::getInstance().runWithScene(scene_);
    frame();  // the scene becomes the running one
}

FrameCounts HeadlessSceneTest::countFrames(double seconds) {
    Director& director = Director::getInstance();
    const auto picture = [&director] {
        RenderQueue queue;
        if (Scene* scene = director.getRunningScene()) {
            scene->visit(queue, AffineTransform::identity(), 255);
        }
        return queue;
    };
    FrameCounts counts;
    // The picture before the first step is the baseline, so a change made by the first frame
    // counts too.
    RenderQueue last = picture();
    const std::uint64_t drawnBefore = director.getDrawnFrameCount();
    // Adding 0.5 rounds to the nearest frame: 0.33 s gives 19.8 + 0.5 = 20.3, so 20 frames.
    const int frames = static_cast<int>(seconds * 60.0 + 0.5);
    for (int i = 0; i < frames; ++i) {
        frame();
        RenderQueue now = picture();
        ++counts.frames;
        counts.changed += now == last ? 0 : 1;
        last = std::move(now);
    }
    counts.drawn = director.getDrawnFrameCount() - drawnBefore;
    return counts;
}

void HeadlessSceneTest::stopScene() {
    Director& director = Director::getInstance();
    EXPECT_EQ(director.getMissedRedrawCount(), 0u)
        << "a frame skipped drawing although what the scene draws had changed";
    director.reset();
    director.getTouchDispatcher().removeAllListeners();
}

void HeadlessSceneTest::stopEngine() {
    stopScene();
    // The scene is released first, while the backend it was drawn on still exists.
    backend_.reset();
}

}  // namespace engine::test
