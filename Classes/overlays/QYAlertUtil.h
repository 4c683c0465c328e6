#pragma once
// QYAlertUtil: modal alert boxes. Each call builds a fresh node tree — a
// full-screen dimming picture that takes every touch, the alert's picture
// (title and icon), its message (a text of the catalogue in the player's
// language, wrapped within the box and shrunk only when the wrapped lines
// do not fit it) and one or two buttons — attaches it to `parent`
// (normally the running scene), pops it in, and removes it again by itself
// when a button is pressed. No state is kept between calls.
//
// Closing: click sound, the box shrinks (0.3 s) and hides, the whole alert is
// removed, then `onOk` runs (when the alert has one and it is set). The
// first press closes the alert; the buttons take no further press while it
// shrinks, so a callback runs at most once.
//
// Each alert carries what it is (its kind, on the dimming picture, the node
// the parent holds) and names its buttons ("btn_ok", "btn_cancel"), so that
// whatever looks at a screen from outside (the keyboard, the built-in
// player, the screenshots, tests) asks alertOf / frontAlert instead of
// guessing from z-orders, pictures or the order of the buttons.
//
// Main thread only.

#include <functional>
#include <string>

#include "data/GameText.h"

namespace engine {
class Button;
class Node;
class Text;
}  // namespace engine

class QYAlertUtil {
  public:
    using Callback = std::function<void()>;

    /// Cancel and ok; only ok calls `onOk`. Z-order 9990.
    static void makeAlertOfExitGame(engine::Node* parent, const Callback& onOk);
    /// One ok button under the box picture `boxPicture`. Z-order 9999.
    static void makeAlertWithTitleName(const std::string& boxPicture, engine::Node* parent,
                                       const Callback& onOk);

    static void makeAlertOfDisconnect(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfConnectTimeOut(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfMatchFail(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfGameInterruption(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfFriendFightGameOver(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfFriendFightRoomTimeOut(engine::Node* parent, const Callback& onOk);
    /// Closes without a callback.
    static void makeAlertOfDontHaveEnoughNubi(engine::Node* parent);

    // The account. Another login of it took this connection's place, or
    // another device signed this one out: no login follows by itself.
    static void makeAlertOfSignedInElsewhere(engine::Node* parent, const Callback& onOk);
    static void makeAlertOfSignedOut(engine::Node* parent, const Callback& onOk);
    /// The typed link code was refused. Closes without a callback.
    static void makeAlertOfLinkRefused(engine::Node* parent);
    /// Cancel and ok: this device's account is replaced by the linked one.
    /// Z-order 9990.
    static void makeAlertOfUseLink(engine::Node* parent, const Callback& onOk);
    /// Cancel and ok: the friendship ends on both sides. Z-order 9990.
    static void makeAlertOfRemoveFriend(engine::Node* parent, const Callback& onOk);

    static constexpr int kExitAlertZOrder = 9990;
    static constexpr int kAlertZOrder = 9999;
    static constexpr const char* kOkButtonName = "btn_ok";
    static constexpr const char* kCancelButtonName = "btn_cancel";

    /// What an alert says, one per make… function.
    enum class Kind {
        ExitGame,  ///< a cancel button too (and UseLink, RemoveFriend)
        Disconnect,
        ConnectTimeOut,
        MatchFail,
        GameInterruption,
        FriendFightGameOver,
        FriendFightRoomTimeOut,
        NotEnoughNubi,
        SignedInElsewhere,
        SignedOut,
        LinkRefused,
        UseLink,
        RemoveFriend,
        Titled,  ///< makeAlertWithTitleName with a box picture of the caller's
    };

    /// An alert on screen.
    struct Shown {
        engine::Node* node = nullptr;  ///< the dimming picture: the parent's child
        Kind kind = Kind::Titled;
        engine::Button* ok = nullptr;
        engine::Button* cancel = nullptr;  ///< the two-button alerts'; null on the others
        engine::Text* message = nullptr;   ///< null on a Titled alert
        /// A button was pressed: the alert shrinks and goes, taking no press.
        bool closing = false;

        explicit operator bool() const { return node != nullptr; }
        /// The box picture, e.g. "images/qyalert_box_disconnect.png".
        std::string picture() const;
    };
    /// `node` as one of these alerts (a child of the node it was made on);
    /// empty when it is something else.
    static Shown alertOf(engine::Node* node);
    /// The front-most visible alert among `parent`'s children (the last in
    /// drawing order), or empty.
    static Shown frontAlert(engine::Node* parent);
    /// The message an alert of `kind` shows; TextId::Count for Titled.
    static TextId messageOf(Kind kind);

  private:
    static void makeTwoButtonAlert(const std::string& boxPicture, Kind kind, engine::Node* parent,
                                   const Callback& onOk);
    static void makeOneButtonAlert(const std::string& boxPicture, Kind kind, engine::Node* parent,
                                   const Callback& onOk);
};
