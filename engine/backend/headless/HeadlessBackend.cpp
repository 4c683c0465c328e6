#include "engine/backend/headless/HeadlessBackend.h"

#include "engine/base/Director.h"

namespace engine {

HeadlessBackend::HeadlessBackend(Size frameSize) : window_(frameSize) {
    Director& director = Director::getInstance();
    director.setClock(&clock_);
    director.setRenderer(&renderer_);
    director.setFrameSize(frameSize);
    // Every headless frame that skips drawing is checked against what the
    // scene would draw: a change that forgot to ask for a redraw shows.
    director.setCheckSkippedFrames(true);
}

HeadlessBackend::~HeadlessBackend() {
    Director& director = Director::getInstance();
    if (director.getRenderer() == &renderer_) {
        director.setRenderer(nullptr);
    }
    if (&director.getClock() == &clock_) {
        director.setClock(nullptr);
    }
}

void HeadlessBackend::stepFrame(double dt) {
    Director::getInstance().stepFrame(dt);
    window_.present();
}

void HeadlessBackend::advance(double seconds) {
    Director::getInstance().advance(seconds);
}

}  // namespace engine
