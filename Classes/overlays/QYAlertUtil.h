#pragma once
// QYAlertUtil: modal alert boxes. Each call builds a fresh node tree — a
// full-screen dimming picture that takes every touch, the alert's picture
// (which carries the text) and one or two buttons — attaches it to `parent`
// (normally the running scene), pops it in, and removes it again by itself
// when a button is pressed. No state is kept between calls.
//
// Closing: click sound, the box shrinks (0.3 s) and hides, the whole alert is
// removed, then `onOk` runs (when the alert has one and it is set). The
// first press closes the alert; the buttons take no further press while it
// shrinks, so a callback runs at most once.
//
// Main thread only.

#include <functional>
#include <string>

namespace engine {
class Node;
}

class QYAlertUtil {
  public:
    using Callback = std::function<void()>;

    /// Cancel and ok; only ok calls `onOk`. Z-order 9990.
    static void makeAlertOfExitGame(engine::Node* parent, const Callback& onOk);
    /// Cancel and ok under the box picture `boxPicture`; only ok calls
    /// `onOk`. Z-order 9990.
    static void makeConfirmAlert(const std::string& boxPicture, engine::Node* parent,
                                 const Callback& onOk);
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
    /// Confirms replacing this device's account by the linked one.
    static void makeAlertOfUseLink(engine::Node* parent, const Callback& onOk);

    static constexpr int kExitAlertZOrder = 9990;
    static constexpr int kAlertZOrder = 9999;
};
