#pragma once
// TextField: a one-line field the player types into. A click gives it the
// focus; while focused it holds the engine's text input (TextInput: the
// platform's text input and input method run only then) and listens first
// for the editing keys. Typed and pasted text is inserted at the caret, the
// input method's composition is shown at the caret in its own colour and
// underlined until it is committed, and a placeholder shows while the field
// is empty.
//
// Keys while focused: Backspace and Delete remove a character, Left/Right
// move the caret, Home/End jump, Enter submits, Escape and Tab give up the
// focus (Tab goes on to the keyboard navigator); Space, M, Up and Down are
// taken so nothing behind acts on them (a space arrives as typed text).
// The focus also ends when the field leaves the scene.
//
// Characters are counted as code points. A filter drops the characters it
// refuses (also from pasted text); the maximum length cuts what is past it.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <string>

#include "engine/input/KeyEvent.h"
#include "engine/render/TextRasterizer.h"
#include "engine/ui/Widget.h"

namespace engine {

class DrawNode;
class Text;

class TextField : public Widget {
  public:
    using Callback = std::function<void(TextField* field)>;

    static TextField* create(const std::string& placeholder, const TextStyle& style, Size area);

    void setString(const std::string& text);
    /// The committed text (UTF-8), without the composition.
    std::string getString() const;
    const std::string& getComposition() const { return composition_; }
    /// The caret, in code points from the start.
    std::size_t getCursor() const { return cursor_; }

    /// 0: no limit.
    void setMaxLength(std::size_t codePoints);
    void setCharacterFilter(std::function<bool(char32_t)> keep);

    void focus();
    void blur();
    bool hasFocus() const { return inputToken_ != 0; }

    /// The text changed (typed, pasted, deleted).
    void setChangedCallback(Callback callback) { changed_ = std::move(callback); }
    /// Enter was pressed.
    void setSubmitCallback(Callback callback) { submit_ = std::move(callback); }
    void setFocusCallback(Callback callback) { focusChanged_ = std::move(callback); }

    /// The labels (tests and screen tools look at what is shown).
    Text* getTextLabel() const { return before_; }
    Text* getCompositionLabel() const { return composing_; }
    Text* getPlaceholderLabel() const { return placeholder_; }

  protected:
    TextField() = default;
    ~TextField() override;
    bool initField(const std::string& placeholder, const TextStyle& style, Size area);
    void onExit() override;
    void onTouchEnded(const Touch& touch) override;

  private:
    bool onKey(const KeyEvent& event);
    /// The focus ends here (blur, or another field took the text input).
    void lose();
    void insert(const std::string& utf8);
    void compose(const std::string& utf8);
    void layoutLabels();
    void notifyChanged();

    std::u32string text_;
    std::size_t cursor_ = 0;
    std::string composition_;
    std::size_t maxLength_ = 0;
    std::function<bool(char32_t)> keep_;
    Callback changed_;
    Callback submit_;
    Callback focusChanged_;
    int inputToken_ = 0;
    int keyListener_ = 0;
    Text* before_ = nullptr;  // the text before the caret
    Text* composing_ = nullptr;
    Text* after_ = nullptr;
    Text* placeholder_ = nullptr;
    DrawNode* marks_ = nullptr;  // the caret and the composition's underline
};

}  // namespace engine
