/*
 * Builds the rules overlay from its layout file; a failed layout load fails init, and create then
 * yields null. The back button only hides the overlay, so the same object can be shown again.
 */
#include "shell/QYGameRulesLayer.h"

#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Button.h"
#include "services/QYMusicUtil.h"

QYGameRulesLayer* QYGameRulesLayer::create() {
    auto* layer = new QYGameRulesLayer();
    return engine::autoreleased(layer, layer->init());
}

bool QYGameRulesLayer::init() {
    return QYBaseLayer::init() && initUI();
}

bool QYGameRulesLayer::initUI() {
    rootNode = engine::LayoutLoader::createNode("csbFile/GameRulesLayer.csb");
    if (rootNode == nullptr) {
        return false;
    }
    // A layout without this button still counts as built.
    if (auto* back = engine::LayoutLoader::findChild<engine::Button>(rootNode, "btn_back")) {
        back->addClickEventListener([this](engine::Widget*) {
            QYMusicUtil::getInstrins()->playEffic(0);
            setVisible(false);
        });
    }
    addChild(rootNode);
    return true;
}
