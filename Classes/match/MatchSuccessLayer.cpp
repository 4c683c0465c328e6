/*
 * Shows the two matched players, each with a round head and a name, once an opponent is found. The
 * layout is loaded at creation and each head gets a clipped picture with a frame on top.
 * setupMatchUserInfos fills in names and pictures and should come before
 * showLayerWithMatchSuccess, which makes the layer visible. When the layer has gone, the heads
 * return to the default picture, ready for the next match.
 */
#include "match/MatchSuccessLayer.h"

#include "data/QYUserInfoModel.h"
#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "services/QYImageView.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/MatchSuccessLayer.csb";
constexpr const char* kHeadMask = "images/msl_headMask_pps.png";
constexpr const char* kDefaultHead = "images/msl_definedHead_pps.png";
constexpr const char* kHeadFrame = "images/msl_headKuang_pps.png";
constexpr const char* kLoadingPicture = "images/qy_webimage_loading.png";
constexpr int kMatchSuccessEffect = 3;

}  // namespace

MatchSuccessLayer* MatchSuccessLayer::create() {
    // init runs while the arguments are evaluated, so autoreleased receives the layer together
    // with whether its set-up worked.
    auto* layer = new MatchSuccessLayer();
    return engine::autoreleased(layer, layer->init());
}

MatchSuccessLayer::~MatchSuccessLayer() {
    engine::log("~MatchSuccessLayer");
}

bool MatchSuccessLayer::init() {
    return QYBaseLayer::init() && initUI();
}

bool MatchSuccessLayer::initUI() {
    rootNode = engine::LayoutLoader::createNode(kLayout);
    if (rootNode == nullptr) {
        return false;
    }
    // Only a missing layout fails the set-up. A missing anchor or text stays null, and the methods
    // that use it skip that part.
    headNode1 = engine::LayoutLoader::findChild(rootNode, "n_headNode_1");
    headNode2 = engine::LayoutLoader::findChild(rootNode, "n_headNode_2");
    headImage1 = makeMaskedHead(headNode1);
    headImage2 = makeMaskedHead(headNode2);
    nameText1 = engine::LayoutLoader::findChild<engine::Text>(rootNode, "txt_name_1");
    nameText2 = engine::LayoutLoader::findChild<engine::Text>(rootNode, "txt_name_2");
    addChild(rootNode);
    return true;
}

// The round head: the picture is clipped by the mask's opaque part and the
// frame drawn over it. The head keeps the default picture's size whatever
// arrives from the web, so every face fills the same circle.
QYImageView* MatchSuccessLayer::makeMaskedHead(engine::Node* anchor) {
    if (anchor == nullptr) {
        return nullptr;
    }
    auto* stencil = engine::Sprite::create(kHeadMask);
    // An empty sprite stands in for a missing mask picture, so the clipping node still has a
    // stencil to work with.
    if (stencil == nullptr) {
        stencil = engine::Sprite::create();
    }
    stencil->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    stencil->setPosition(0, 0);

    QYImageView* head = QYImageView::create(kDefaultHead);
    // Left before the anchor is touched, so no frame appears around a missing head.
    if (head == nullptr) {
        return nullptr;
    }
    head->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    head->setPosition(0, 0);
    head->ignoreContentAdaptWithSize(false);

    auto* clipper = engine::ClippingNode::create(stencil);
    clipper->setInverted(false);
    // Mask pixels of alpha 0.9 let the picture through, those of 0.5 cut it away.
    clipper->setAlphaThreshold(0.8f);
    clipper->setContentSize(stencil->getContentSize());
    clipper->addChild(head);
    anchor->addChild(clipper);

    auto* frame = engine::ImageView::create(kHeadFrame);
    if (frame != nullptr) {
        frame->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
        frame->setPosition(0, 0);
        // Order 2 puts the frame over the clipper, which was added with the default order; as its
        // sibling the frame is not clipped.
        anchor->addChild(frame, 2);
    }
    return head;
}

void MatchSuccessLayer::setupMatchUserInfos(QYUserInfoModel* self, QYUserInfoModel* opponent) {
    // Both or neither: with one player missing, the heads and names keep what they showed before.
    if (self == nullptr || opponent == nullptr) {
        engine::log("MatchSuccessLayer: setupMatchUserInfos needs both players");
        return;
    }
    if (headImage1 != nullptr) {
        headImage1->loadWebImageTextureWithLoad(self->getHeadUrl(), kLoadingPicture, kDefaultHead);
    }
    if (headImage2 != nullptr) {
        headImage2->loadWebImageTextureWithLoad(opponent->getHeadUrl(), kLoadingPicture,
                                                kDefaultHead);
    }
    if (nameText1 != nullptr) {
        nameText1->setString(self->getName());
    }
    if (nameText2 != nullptr) {
        nameText2->setString(opponent->getName());
    }
}

void MatchSuccessLayer::showLayerWithMatchSuccess(const std::function<void()>& callback) {
    QYMusicUtil::getInstrins()->playEffic(kMatchSuccessEffect);
    setVisible(true);
    // Called before this method returns, without waiting for the sound; an empty callback is
    // allowed.
    if (callback) {
        callback();
    }
}

void MatchSuccessLayer::layerWillAppear() {}

void MatchSuccessLayer::layerDidDisappear() {
    // Keeps the last opponent's face from showing while the next one loads. The names stay until
    // setupMatchUserInfos replaces them.
    for (QYImageView* head : {headImage1, headImage2}) {
        if (head != nullptr) {
            head->loadTexture(kDefaultHead);
        }
    }
}
