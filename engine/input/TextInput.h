#pragma once
// TextInput: typed text for the one text field that has the focus. The
// platform's text input (SDL's, which also runs the input method and its
// candidate window) is on only while a field holds it, so elsewhere an
// input method never takes the game's keys for a composition. Owned by the
// Director.
//
// The backend tells the service how to switch the platform's input on and
// off (and where the field is, for the candidate window), and delivers
// committed text (typed, or pasted from the clipboard) and the input
// method's composition in progress. Editing keys (backspace, arrows) come
// as key presses through the KeyboardDispatcher, where the focused field
// listens first.
//
// Main thread only.

#include <functional>
#include <string>

#include "engine/math/Vec2.h"

namespace engine {

class TextInput {
  public:
    struct Receiver {
        /// Committed UTF-8 text.
        std::function<void(const std::string&)> onText;
        /// The composition in progress; empty when it ended (committed or
        /// dropped).
        std::function<void(const std::string&)> onComposition;
        /// Another holder took the text input (not called by end).
        std::function<void()> onLost;
    };
    /// `area` in frame pixels, y downwards from the top-left (as
    /// Director::convertDesignToFrame gives them).
    using PlatformSwitch = std::function<void(bool on, const Rect& area)>;

    /// Backend. Null: nothing to switch (headless).
    void setPlatformSwitch(PlatformSwitch platformSwitch);

    /// A field takes the text input (the previous holder loses it); returns
    /// the holder's token for end.
    int begin(Receiver receiver, const Rect& area);
    /// Ends `token`'s hold; nothing when another field holds it now.
    void end(int token);
    bool isActive() const { return token_ != 0; }

    // Backend: what the platform delivered while active (ignored otherwise).
    void deliverText(const std::string& text);
    void deliverComposition(const std::string& composition);

  private:
    PlatformSwitch platformSwitch_;
    Receiver receiver_;
    int token_ = 0;
    int lastToken_ = 0;
};

}  // namespace engine
