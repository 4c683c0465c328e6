#pragma once
// ClippingNode: draws its children only inside the shape its stencil node
// draws (or only outside it, inverted). With an alpha threshold below 1,
// only the stencil's texels with a greater alpha count as inside. The
// stencil is not a child: it is held by reference, placed in the clipping
// node's space, and enters and exits the scene with it. Without a stencil
// the children are drawn unclipped. Main thread only.

#include "engine/core/RefPtr.h"
#include "engine/scene/Node.h"

namespace engine {

class ClippingNode : public Node {
  public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);

    void setStencil(Node* stencil);
    Node* getStencil() const { return stencil_.get(); }
    /// 0–1; 1 (the default) means every pixel the stencil draws counts.
    void setAlphaThreshold(float threshold);
    float getAlphaThreshold() const { return alphaThreshold_; }
    void setInverted(bool inverted) {
        inverted_ = inverted;
        markDirty();
    }
    bool isInverted() const { return inverted_; }

    void onEnter() override;
    void onExit() override;
    void cleanup() override;

  protected:
    ClippingNode() = default;
    ~ClippingNode() override;
    void visitContent(RenderQueue& queue, const AffineTransform& transform,
                      std::uint8_t opacity) override;

  private:
    RefPtr<Node> stencil_;
    float alphaThreshold_ = 1.0f;
    bool inverted_ = false;
};

}  // namespace engine
