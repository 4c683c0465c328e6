#include "tests/support/HeadlessSceneTest.h"

#include "engine/base/Director.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"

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

void HeadlessSceneTest::stopScene() {
    Director& director = Director::getInstance();
    EXPECT_EQ(director.getMissedRedrawCount(), 0u)
        << "a frame skipped drawing although what the scene draws had changed";
    director.reset();
    director.getTouchDispatcher().removeAllListeners();
}

void HeadlessSceneTest::stopEngine() {
    stopScene();
    backend_.reset();
}

}  // namespace engine::test
