#pragma once
// WindowTitle: the window's title follows the logged-in player, so that two
// windows on one desktop (a friend fight against oneself) tell their players
// apart: "MivoGame — 小明 (uid 1)", "MivoGame — uid 1" until the server has
// sent the profile of that uid. The setter is called only when the title
// changes.
//
// Main thread only.

#include <functional>
#include <string>

class WindowTitle {
  public:
    using Setter = std::function<void(const std::string& title)>;

    explicit WindowTitle(Setter setter) : setter_(std::move(setter)) {}

    /// The title for `name` (empty: not known yet) and `uid` (0: no login).
    static std::string titleFor(const std::string& name, int uid);

    /// Reads the logged-in player (QYUserData) and sets the title when it
    /// changed since the last call.
    void update();
    const std::string& current() const { return title_; }

  private:
    Setter setter_;
    std::string title_;
};
