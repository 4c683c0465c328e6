/*
 * Wraps the engine's own visibility switch between two hook calls, which are skipped when nothing
 * would change.
 */
#include "overlays/QYBaseLayer.h"

void QYBaseLayer::setVisible(bool visible) {
    if (visible == isVisible()) {
        return;
    }
    if (visible) {
        layerWillAppear();
    } else {
        layerWillDisappear();
    }
    engine::Layer::setVisible(visible);
    if (visible) {
        layerDidAppear();
    } else {
        layerDidDisappear();
    }
}
