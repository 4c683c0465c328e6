#include "engine/scene/Scene.h"

namespace engine {

Scene* Scene::create() {
    auto* scene = new Scene();
    return autoreleased(scene, scene->init());
}

}  // namespace engine
