/*
 * Keeps the text as code points with a caret index and shows it as three labels in a row: the text
 * before the caret, the input method's composition, and the text after it. Typed, pasted and
 * programmatic text meets in insert(), where it is filtered and cut before it reaches text_. After
 * a change, layoutLabels() rebuilds labels, caret and underline from text_, cursor_ and
 * composition_. Focus is a nonzero inputToken_; focus() takes the text input and a key listener
 * together, and lose() lets go of the listener and the composition.
 */
#include "engine/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/scene/DrawNode.h"
#include "engine/ui/Text.h"

namespace engine {
namespace {

// Kept free at the right edge, so the caret line, drawn one unit right of the caret position,
// still lies inside the field.
constexpr float kCaretGap = 2.0f;

// Invalid sequences are dropped byte by byte: a pasted text with a broken
// byte keeps the rest.
// The continuation bytes a lead byte announces; -1 for a byte that leads
// nothing.
int continuationsOf(unsigned char lead) {
    if (lead < 0x80) {
        return 0;
    }
    if ((lead >> 5) == 0x6) {
        return 1;
    }
    if ((lead >> 4) == 0xE) {
        return 2;
    }
    if ((lead >> 3) == 0x1E) {
        return 3;
    }
    // Stray continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up end here.
    return -1;
}

std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = continuationsOf(lead);
        // A sequence that runs past the end of the string loses its lead byte here, so the loop
        // below never reads outside text. For plain ASCII the bound is one larger and never met.
        if (extra < 0 ||
            i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes.
        // The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
        bool good = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            good = good && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!good) {
            // Only the lead byte is skipped, since the byte that broke the sequence may itself
            // start a good character.
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The reverse of decodeUtf8(): the value's size picks one to four bytes, six bits in each
// continuation byte. 0xE9 becomes C3 A9.
std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Line breaks and other control characters have no place in one line.
bool printable(char32_t c) {
    return c >= 0x20 && c != 0x7F;
}

Color4F floats(Color4B c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// The anchor at the left edge and half height lets layoutLabels() place labels by their left end
// on the field's middle line. The field keeps plain pointers to them, good while the labels stay
// its children.
Text* makeLabel(Node* parent, const TextStyle& style) {
    Text* label = Text::create();
    label->setTextStyle(style);
    label->setAnchorPoint(Vec2(0.0f, 0.5f));
    parent->addChild(label);
    return label;
}

}  // namespace

TextField* TextField::create(const std::string& placeholder, const TextStyle& style, Size area) {
    auto* field = new TextField();
    if (field->initField(placeholder, style, area)) {
        field->autorelease();
        return field;
    }
    delete field;
    return nullptr;
}

// If initField() failed early the labels are still null, but such a field has no focus, so blur()
// returns before touching them.
TextField::~TextField() {
    blur();
}

bool TextField::initField(const std::string& placeholder, const TextStyle& style, Size area) {
    if (!Widget::init()) {
        return false;
    }
    setContentSize(area);
    setTouchEnabled(true);
    TextStyle faint = style;
    // The placeholder has the text's colour at half its opacity: 255 becomes 127.
    faint.color.a = static_cast<std::uint8_t>(style.color.a / 2);
    placeholder_ = makeLabel(this, faint);
    placeholder_->setString(placeholder);
    before_ = makeLabel(this, style);
    TextStyle composingStyle = style;
    composingStyle.color = Color4B{70, 110, 230, style.color.a};
    composing_ = makeLabel(this, composingStyle);
    after_ = makeLabel(this, style);
    marks_ = DrawNode::create(2.0f);
    addChild(marks_);
    // Needs all four labels and marks_, which it uses without null checks, so it comes after they
    // are made.
    layoutLabels();
    return true;
}

// Goes through insert(), so the filter and the maximum length hold here too. The caret ends behind
// the text, and the changed callback runs unless nothing is left to insert; clearing the field is
// therefore silent.
void TextField::setString(const std::string& text) {
    text_.clear();
    cursor_ = 0;
    insert(text);
}

std::string TextField::getString() const {
    return encodeUtf8(text_);
}

void TextField::setMaxLength(std::size_t codePoints) {
    maxLength_ = codePoints;
    if (maxLength_ > 0 && text_.size() > maxLength_) {
        text_.resize(maxLength_);
        // The caret must not lie past the end, or substr() in layoutLabels() would throw. Cutting
        // "hello" to 3 with the caret at 5 leaves "hel" and the caret at 3. The changed callback
        // is not run for this cut.
        cursor_ = std::min(cursor_, text_.size());
        layoutLabels();
    }
}

void TextField::setCharacterFilter(std::function<bool(char32_t)> keep) {
    keep_ = std::move(keep);
}

void TextField::focus() {
    if (hasFocus()) {
        return;
    }
    Director& director = Director::getInstance();
    const Size area = getContentSize();
    // Both corners are converted because the frame's axes may run the other way or be scaled; the
    // minimum and absolute difference below then give a rectangle of positive size. It is computed
    // once, so a field that moves while focused keeps the old one.
    const Vec2 low = director.convertDesignToFrame(convertToWorldSpace(Vec2(0.0f, 0.0f)));
    const Vec2 high =
        director.convertDesignToFrame(convertToWorldSpace(Vec2(area.width, area.height)));
    TextInput::Receiver receiver;
    receiver.onText = [this](const std::string& text) { insert(text); };
    receiver.onComposition = [this](const std::string& text) { compose(text); };
    receiver.onLost = [this] { lose(); };
    inputToken_ = director.getTextInput().begin(
        std::move(receiver), Rect(std::min(low.x, high.x), std::min(low.y, high.y),
                                  std::abs(high.x - low.x), std::abs(high.y - low.y)));
    KeyboardDispatcher::Listener listener;
    listener.onKey = [this](const KeyEvent& event) { return onKey(event); };
    keyListener_ = director.getKeyboardDispatcher().addListener(std::move(listener));
    // Comes after inputToken_ is set, as the caret is drawn only with the focus.
    layoutLabels();
    if (focusChanged_) {
        focusChanged_(this);
    }
}

void TextField::blur() {
    if (!hasFocus()) {
        return;
    }
    // lose() zeroes the token, so it is saved for end(). Losing first also means that an onLost
    // arriving from end() finds no focus and does nothing.
    const int token = inputToken_;
    lose();
    Director::getInstance().getTextInput().end(token);
}

void TextField::lose() {
    if (!hasFocus()) {
        return;
    }
    // Zeroed before the layout and the callback: the layout then draws no caret, and the callback
    // sees hasFocus() false.
    inputToken_ = 0;
    Director::getInstance().getKeyboardDispatcher().removeListener(keyListener_);
    keyListener_ = 0;
    composition_.clear();
    layoutLabels();
    if (focusChanged_) {
        focusChanged_(this);
    }
}

void TextField::onExit() {
    blur();
    Widget::onExit();
}

void TextField::onTouchEnded(const Touch& touch) {
    Widget::onTouchEnded(touch);
    // Asked after Widget has finished the touch; where the highlight is gone by then, the hit test
    // still tells a lift inside from one outside.
    if (isHighlighted() || hitTest(touch.getLocation())) {
        focus();
    }
}

bool TextField::onKey(const KeyEvent& event) {
    switch (event.key) {
        case Key::Backspace:
            // During a composition the key is taken but the committed text stays as it is, because
            // the edit belongs to the input method. The same holds for Delete.
            if (composition_.empty() && cursor_ > 0) {
                text_.erase(--cursor_, 1);
                notifyChanged();
            }
            return true;
        case Key::Delete:
            if (composition_.empty() && cursor_ < text_.size()) {
                text_.erase(cursor_, 1);
                notifyChanged();
            }
            return true;
        case Key::Left:
            cursor_ = cursor_ > 0 ? cursor_ - 1 : 0;
            layoutLabels();
            return true;
        case Key::Right:
            cursor_ = std::min(cursor_ + 1, text_.size());
            layoutLabels();
            return true;
        case Key::Home:
            cursor_ = 0;
            layoutLabels();
            return true;
        case Key::End:
            cursor_ = text_.size();
            layoutLabels();
            return true;
        case Key::Enter:
            // The text and the focus stay; clearing or blurring is up to the callback.
            if (submit_) {
                submit_(this);
            }
            return true;
        case Key::Escape:
            blur();
            return true;
        case Key::Tab:
            blur();
            return false;
        case Key::Space:
        case Key::M:  // typed letters come as text; the mute key must not act
        case Key::Up:
        case Key::Down:
            return true;
        default:
            return false;
    }
}

void TextField::insert(const std::string& utf8) {
    std::u32string typed = decodeUtf8(utf8);
    // Filtered before the length is cut, so refused characters use up no room. With a limit of 5
    // and 3 characters present, "a\nbc" becomes "abc" and then "ab".
    std::erase_if(typed, [this](char32_t c) { return !printable(c) || (keep_ && !keep_(c)); });
    if (maxLength_ > 0) {
        // The comparison guards the unsigned subtraction, which would wrap round if the text were
        // longer than the limit.
        const std::size_t room = maxLength_ > text_.size() ? maxLength_ - text_.size() : 0;
        typed.resize(std::min(typed.size(), room));
    }
    if (typed.empty()) {
        // Still needed with nothing to insert: setString() has already emptied text_, and the
        // labels must show it.
        layoutLabels();
        return;
    }
    text_.insert(cursor_, typed);
    cursor_ += typed.size();
    notifyChanged();
}

void TextField::compose(const std::string& utf8) {
    // Shown as it comes, without filter or length limit; those apply once the text is committed
    // through insert().
    composition_ = utf8;
    layoutLabels();
}

void TextField::notifyChanged() {
    layoutLabels();
    if (changed_) {
        changed_(this);
    }
}

void TextField::layoutLabels() {
    const Size area = getContentSize();
    const float middle = area.height / 2.0f;
    // Relies on cursor_ being at most text_.size(); each method that moves the caret or shortens
    // the text keeps it so.
    before_->setString(encodeUtf8(std::u32string_view(text_).substr(0, cursor_)));
    composing_->setString(composition_);
    after_->setString(encodeUtf8(std::u32string_view(text_).substr(cursor_)));
    placeholder_->setVisible(text_.empty() && composition_.empty());
    placeholder_->setPosition(Vec2(0.0f, middle));

    // Setting a label's string measures it at once, so these widths already belong to the new
    // text. In a field 200 wide, 180 before the caret and a composition of 30 put caretX at 210
    // and shift at -12; the caret line is then drawn at 199.
    const float composingX = before_->getContentSize().width;
    const float caretX = composingX + composing_->getContentSize().width;
    // Long text slides left so the caret stays inside the field.
    const float shift = std::min(0.0f, area.width - kCaretGap - caretX);
    before_->setPosition(Vec2(shift, middle));
    composing_->setPosition(Vec2(shift + composingX, middle));
    after_->setPosition(Vec2(shift + caretX, middle));

    // The caret and underline are drawn anew each time, so the old segments must go first.
    marks_->clear();
    const float lineHeight = std::max(before_->getTextStyle().fontSize, 1.0f);
    const Color4F ink = floats(composing_->getTextColor());
    if (!composition_.empty()) {
        const float underline = middle - lineHeight / 2.0f;
        marks_->drawSegment(Vec2(shift + composingX, underline), Vec2(shift + caretX, underline),
                            1.0f, ink);
    }
    if (hasFocus()) {
        marks_->drawSegment(Vec2(shift + caretX + 1.0f, middle - lineHeight / 2.0f),
                            Vec2(shift + caretX + 1.0f, middle + lineHeight / 2.0f), 1.0f,
                            floats(before_->getTextColor()));
    }
}

}  // namespace engine
