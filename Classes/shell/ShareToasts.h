#pragma once
// ShareToasts: what a share tells the player. When a shared picture has been
// saved (the desktop's share) a toast says where, or that it could not be
// (a page's share: that it was downloaded, and as which file);
// when the server grants Nubi for a share a second toast above it says how
// many. Both show on the running scene. GameApp keeps one while it runs.
//
// Main thread; the grant arrives on the receive thread and only its number
// is handed to the main thread.

#include <string>

class ShareToasts {
  public:
    /// Lower edges of the two toasts above the screen's lower edge.
    static constexpr float kSavedBottom = 40.0f;
    static constexpr float kGrantedBottom = 184.0f;

    ShareToasts();
    ~ShareToasts();
    ShareToasts(const ShareToasts&) = delete;
    ShareToasts& operator=(const ShareToasts&) = delete;

    /// The saved toast's words: the folder (the home folder as "~") and the
    /// file on lines of their own; `path` empty: not saved.
    static std::string savedText(const std::string& path, const std::string& home);
    /// A page's share: the download's file on a line of its own; `name`
    /// empty: no download.
    static std::string downloadedText(const std::string& name);
    static std::string grantedText(int nubi);
};
