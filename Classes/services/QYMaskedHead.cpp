/*
 * Puts a small node tree on the caller's anchor. The head is made first, so a failure there
 * returns before anything has been added to the anchor. The head then goes inside the clipping
 * node, while the frame is added beside that node and so is not cut by the stencil.
 */
#include "services/QYMaskedHead.h"

#include "engine/core/Log.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ImageView.h"
#include "services/QYImageView.h"

namespace {

const engine::Vec2 kCentre(0.5f, 0.5f);

void centre(engine::Node* node) {
    node->setAnchorPoint(kCentre);
    node->setPosition(0.0f, 0.0f);
}

// The two kinds fail differently: a missing sprite picture gives null and build() adds no frame,
// while a missing image-view picture gives an empty view that is still centred and added.
engine::Node* makeFrame(const std::string& picture, QYMaskedHead::FrameKind kind) {
    if (kind == QYMaskedHead::FrameKind::Sprite) {
        return engine::Sprite::create(picture);  // null when missing (logged)
    }
    return engine::ImageView::create(picture);  // empty when missing (logged)
}

}  // namespace

QYImageView* QYMaskedHead::build(engine::Node* anchor, const Pictures& pictures,
                                 FrameKind frameKind) {
    if (anchor == nullptr) {
        engine::log("QYMaskedHead: no anchor node for the head %s", pictures.defaultHead.c_str());
        return nullptr;
    }
    QYImageView* head = QYImageView::create(pictures.defaultHead);
    if (head == nullptr) {
        return nullptr;
    }
    centre(head);
    head->ignoreContentAdaptWithSize(false);

    engine::ClippingNode* clip = engine::ClippingNode::create();
    if (engine::Sprite* stencil = engine::Sprite::create(pictures.stencil)) {
        centre(stencil);
        clip->setStencil(stencil);
        clip->setContentSize(stencil->getContentSize());
    } else {
        engine::log("QYMaskedHead: stencil %s is missing, the head is not rounded",
                    pictures.stencil.c_str());
    }
    clip->setInverted(false);
    clip->setAlphaThreshold(kAlphaThreshold);
    clip->addChild(head);
    anchor->addChild(clip);

    if (engine::Node* frame = makeFrame(pictures.frame, frameKind)) {
        centre(frame);
        // The clipping node was added without an explicit z-order, so this one keeps the frame
        // above it.
        anchor->addChild(frame, kFrameZOrder);
    }
    return head;
}
