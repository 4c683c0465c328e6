#pragma once
// QYToastUtil: transient picture messages. A toast fades in (0.5 s), stays
// (2 s), fades out (1 s) and removes itself, 3.5 s in all, at z-order 9999
// of `parent`. Toasts are not queued: a later one is drawn over an earlier
// one at the same place. A picture that cannot be loaded shows nothing.
//
// Main thread only.

#include <string>

namespace engine {
class Node;
}

class QYToastUtil {
  public:
    /// Centred on the screen (position 0).
    static void makeToast(engine::Node* parent, const std::string& picture);
    /// `position`: 0 centre, 1 bottom (lower edge 50 above the screen's),
    /// 2 top (upper edge 50 below the screen's); anything else centre.
    static void makeToast(engine::Node* parent, const std::string& picture, int position);
    /// Lower edge `bottom` points above the screen's lower edge.
    static void makeToastWithBottom(engine::Node* parent, const std::string& picture, float bottom);
    /// A toast of words the code writes (a folder, a number), on the toast
    /// ground "images/qy_toast_bg.png": up to three centred lines, made
    /// smaller when a line is wider than the ground; lower edge `bottom`
    /// points above the screen's lower edge.
    static void makeTextToast(engine::Node* parent, const std::string& text, float bottom);

    static constexpr int kToastZOrder = 9999;
};
