#pragma once
// QYAccountLayer: the lobby's account overlay ("csbFile/AccountLayer.csb").
// It shows the player's name and uid and offers, on a connection that
// speaks the account messages (docs/accounts.md):
// - "link another device": asks the server for a one-time code and shows
//   it, then whether it was used or ran out;
// - "I already play: enter a code": a code field; after a confirming alert
//   this device drops its own account for the linked one (the lobby logs
//   in again, with the code);
// - "sign out other devices": drops every other device's key;
// and the note that a lost key comes back only through a linked device or
// the operator's link code. In the compatibility mode (a given uid) only
// the name and uid show; the buttons are off.
//
// Main thread only (the server's answers are moved there).

#include <functional>
#include <string>

#include "engine/core/LifetimeToken.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Button;
class Node;
class Text;
class TextField;
}  // namespace engine

class QYAccountLayer : public QYBaseLayer {
  public:
    static constexpr std::size_t kCodeLetters = 8;

    /// The overlay under deferred release, or null when it cannot be built.
    static QYAccountLayer* create();

    /// The lobby logs in again (after a confirmed link code); set by the
    /// lobby.
    void setReloginCallback(std::function<void()> relogin) { relogin_ = std::move(relogin); }

    /// A code as the field shows it: "ABCD-EFGH".
    static std::string displayedCode(const std::string& code);

    engine::TextField* getCodeField() const { return codeField_; }
    engine::Text* getStatusText() const { return statusText_; }
    engine::Text* getLinkCodeText() const { return linkCodeText_; }

  protected:
    QYAccountLayer() = default;
    ~QYAccountLayer() override;
    bool init() override;
    void layerWillAppear() override;
    void layerDidDisappear() override;

  private:
    bool initUI();
    void registerNotifications();
    void refresh();
    void useTypedCode();
    void showStatus(const std::string& text);

    std::function<void()> relogin_;
    engine::Node* rootNode_ = nullptr;  // owned by the node tree
    engine::Text* nameText_ = nullptr;
    engine::Text* uidText_ = nullptr;
    engine::Text* linkCodeText_ = nullptr;
    engine::Text* linkHintText_ = nullptr;
    engine::Text* statusText_ = nullptr;
    engine::Button* linkCodeButton_ = nullptr;
    engine::Button* useLinkButton_ = nullptr;
    engine::Button* signOutButton_ = nullptr;
    engine::TextField* codeField_ = nullptr;
    engine::LifetimeToken lifeToken_;
};
