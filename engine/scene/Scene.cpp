/*
 * Makes a scene that takes its content size from the Director once, during init.
 */
#include "engine/scene/Scene.h"

#include "engine/base/Director.h"

namespace engine {

Scene* Scene::create() {
    auto* scene = new Scene();
    return autoreleased(scene, scene->init());
}

bool Scene::init() {
    setContentSize(Director::getInstance().getDesignResolutionSize());
    return true;
}

}  // namespace engine
