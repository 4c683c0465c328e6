#pragma once
// QYBaseLayer: the base of every full-screen overlay of the game.
//
// Overlays are created once by their scene, hidden at once and then shown and
// hidden through setVisible only. The base turns each real change of
// visibility into two hook calls, so an overlay can reset itself when it
// hides and start its animations when it shows:
//   show: layerWillAppear → visibility on  → layerDidAppear
//   hide: layerWillDisappear → visibility off → layerDidDisappear
// Setting the visibility it already has calls nothing. The base installs no
// touch listener; what an overlay blocks beneath it is its layout's business.
// Main thread only.

#include "engine/scene/Layer.h"

class QYBaseLayer : public engine::Layer {
  public:
    void setVisible(bool visible) override;

  protected:
    QYBaseLayer() = default;

    /// Runs while the old visibility (hidden) still holds.
    virtual void layerWillAppear() {}
    /// Runs while the old visibility (shown) still holds.
    virtual void layerWillDisappear() {}
    /// Runs once the overlay is visible.
    virtual void layerDidAppear() {}
    /// Runs once the overlay is hidden.
    virtual void layerDidDisappear() {}
};
