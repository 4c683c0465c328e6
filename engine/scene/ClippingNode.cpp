/*
 * Records the children's drawing between clip markers in the render queue, with the stencil's
 * drawing ahead of it as the mask. The stencil has no parent link to this node, so Node's walks
 * over its children miss it, and enter, exit and cleanup are forwarded here. Enter and exit test
 * the running state first, so a stencil already in that state is not told twice.
 */
#include "engine/scene/ClippingNode.h"

#include <algorithm>

#include "engine/render/RenderQueue.h"

namespace engine {

ClippingNode* ClippingNode::create() {
    auto* node = new ClippingNode();
    return autoreleased(node, node->init());
}

ClippingNode* ClippingNode::create(Node* stencil) {
    ClippingNode* node = create();
    if (node != nullptr) {
        node->setStencil(stencil);
    }
    return node;
}

ClippingNode::~ClippingNode() {
    if (stencil_ && stencil_->isRunning()) {
        stencil_->onExit();
    }
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == stencil_.get()) {
        return;
    }
    // The old stencil exits before reset() drops the reference, which may be the last one.
    if (stencil_ && stencil_->isRunning()) {
        stencil_->onExit();
    }
    stencil_.reset(stencil);
    markDirty();
    if (stencil_ && isRunning() && !stencil_->isRunning()) {
        stencil_->onEnter();
    }
}

void ClippingNode::setAlphaThreshold(float threshold) {
    markDirty();
    alphaThreshold_ = std::clamp(threshold, 0.0f, 1.0f);
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (stencil_ && !stencil_->isRunning()) {
        stencil_->onEnter();
    }
}

void ClippingNode::onExit() {
    if (stencil_ && stencil_->isRunning()) {
        stencil_->onExit();
    }
    Node::onExit();
}

void ClippingNode::cleanup() {
    if (stencil_) {
        stencil_->cleanup();
    }
    Node::cleanup();
}

void ClippingNode::visitContent(RenderQueue& queue, const AffineTransform& transform,
                                std::uint8_t opacity) {
    if (!stencil_) {
        Node::visitContent(queue, transform, opacity);
        return;
    }
    // Keep this order: what is queued before beginClipContent forms the mask, and what follows is
    // clipped by it.
    queue.beginClip(this, alphaThreshold_, inverted_);
    // The mask's shape does not depend on anyone's opacity.
    stencil_->visit(queue, transform, 255);
    queue.beginClipContent(this);
    Node::visitContent(queue, transform, opacity);
    queue.endClip(this);
}

}  // namespace engine
