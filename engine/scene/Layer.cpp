/*
 * Sizes itself from the Director's design resolution, read once while init() runs inside create().
 */
#include "engine/scene/Layer.h"

#include "engine/base/Director.h"

namespace engine {

Layer* Layer::create() {
    auto* layer = new Layer();
    return autoreleased(layer, layer->init());
}

bool Layer::init() {
    setContentSize(Director::getInstance().getDesignResolutionSize());
    return true;
}

}  // namespace engine
