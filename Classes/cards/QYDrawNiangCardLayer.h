#pragma once
// QYDrawNiangCardLayer: the card-draw overlay after a match. It shows the
// server's answer to a draw: the drawn card with its name (and a milestone
// line when the draw completes one), or a panel for a draw without card.
// From the card panel the player can look the card up in the collection
// (the scene's callback, which leaves the match), share it, or close it
// ("btn_close", back to the result, as "btn_ok" does without a card).
// A card already owned is headed "已拥有"; the layer then asks the server
// how many copies the player holds and writes them under the card.
// Once shown, it plays its layout's reveal ("showAnimation", 0.7 s: the card
// grows out of the middle while the rays "s_light" fade in behind it); a
// layout without the rays shows the result at once.
//
// Main thread only.

#include <functional>

#include "engine/core/LifetimeToken.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Button;
class Node;
class Sprite;
class Text;
class Timeline;
}  // namespace engine
class QYDrawCardResultInfoModel;

class QYDrawNiangCardLayer : public QYBaseLayer {
  public:
    using LookCardInfoCallback = std::function<void(int cardNumber)>;

    static QYDrawNiangCardLayer* create();

    /// Fills the overlay from `result` (not retained) and shows it.
    void showWithInfo(QYDrawCardResultInfoModel* result);
    /// Called by "btn_look" with the shown card number, after the overlay hid.
    void setupLookCardInfoCallbakc(const LookCardInfoCallback& callback) {
        lookCardInfoCallback_ = callback;
    }

    // --- for tests ---
    int getShownCardNumber() const { return cardNumber_; }
    engine::Node* getCardPanel() const { return doDraw_; }
    engine::Node* getNoCardPanel() const { return noDraw_; }
    engine::Sprite* getCardSprite() const { return card_; }
    engine::Sprite* getCardNameSprite() const { return cardName_; }
    engine::Sprite* getHeadlineSprite() const { return getCard_; }
    engine::Sprite* getExplainSprite() const { return explain_; }
    engine::Button* getLookButton() const { return lookButton_; }
    engine::Button* getOkButton() const { return okButton_; }
    engine::Button* getCloseButton() const { return closeButton_; }
    engine::Text* getCopiesText() const { return copiesText_; }
    engine::Button* getShareButton() const { return shareButton_; }
    engine::Node* getLight() const { return light_; }

  protected:
    QYDrawNiangCardLayer() = default;
    ~QYDrawNiangCardLayer() override;
    bool initUI();

    void layerWillAppear() override {}
    void layerDidAppear() override;
    void layerDidDisappear() override;
    void showCopies();

  private:
    engine::Node* root_ = nullptr;
    engine::Timeline* timeline_ = nullptr;  // the layout's reveal; null without one
    engine::Node* doDraw_ = nullptr;
    engine::Sprite* card_ = nullptr;
    engine::Node* light_ = nullptr;  // the rays behind the card; optional
    engine::Sprite* getCard_ = nullptr;
    engine::Sprite* cardName_ = nullptr;
    engine::Sprite* explain_ = nullptr;
    engine::Button* lookButton_ = nullptr;
    engine::Node* noDraw_ = nullptr;
    engine::Button* okButton_ = nullptr;
    engine::Button* closeButton_ = nullptr;  // null on a layout without it
    engine::Text* copiesText_ = nullptr;     // null on a layout without it
    bool copyShown_ = false;                 // the shown card was a copy
    engine::LifetimeToken alive_;
    engine::Button* shareButton_ = nullptr;
    int cardNumber_ = 0;
    LookCardInfoCallback lookCardInfoCallback_;
};
