#pragma once
// Clipboard: text the game puts on the platform's clipboard (a friend code
// to share). Owned by the Director; the backend installs how to write
// (SDL's clipboard on the desktop, the browser's asynchronous clipboard on
// the page). Without a writer (headless) nothing is copied and copy says so,
// so the caller can tell the player the text was not copied.
//
// Main thread only.

#include <functional>
#include <string>

namespace engine {

class Clipboard {
  public:
    /// True when the platform took the text.
    using Writer = std::function<bool(const std::string& text)>;

    /// Backend. Null: no clipboard.
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    bool available() const { return static_cast<bool>(writer_); }
    /// Puts `text` on the clipboard; false when there is none or it refused.
    bool copy(const std::string& text) { return writer_ && writer_(text); }

  private:
    Writer writer_;
};

}  // namespace engine
