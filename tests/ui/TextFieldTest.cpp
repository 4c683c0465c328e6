// The text field: the text input held only while focused, typing, editing
// keys, the input method's composition, paste through the same path, the
// limits, and the keys it keeps from what is behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/input/KeyboardDispatcher.h"
#include "engine/input/TextInput.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"

namespace engine::test {
namespace {

// Drives text fields from outside: taps and key events go through the window and the keyboard
// dispatcher, while typed text and compositions are handed straight to the Director's text input.
// The results are read back from the field's string, caret, labels and callbacks. Focus links the
// two sides, since delivered text lands in whichever field holds the input at that moment. The
// fixture records the platform switch calls and the change callbacks, and the tests compare these
// with what the field shows.
class TextFieldTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The lambda writes into this fixture, so it has to be taken out again in TearDown before
        // the fixture is gone.
        input().setPlatformSwitch([this](bool on, const Rect& area) {
            switches.push_back(on);
            lastArea = area;
        });
    }
    void TearDown() override {
        // Comes before the base TearDown, while the engine whose text input holds the lambda is
        // still running.
        input().setPlatformSwitch(nullptr);
        UiTest::TearDown();
    }

    static TextInput& input() { return Director::getInstance().getTextInput(); }
    // Sends the key to the dispatcher and not to a field, so focus decides who receives it.
    static void press(Key key) {
        KeyEvent event;
        event.key = key;
        Director::getInstance().getKeyboardDispatcher().dispatchKey(event);
    }

    // A field of 400 × 60 whose box is x 160–560, y 610–670.
    TextField* addField(Vec2 centre = Vec2(360, 640)) {
        TextStyle style;
        style.fontSize = 30.0f;
        TextField* field = TextField::create("code", style, Size(400, 60));
        field->setAnchorPoint(Vec2(0.5f, 0.5f));
        field->setPosition(centre);
        field->setChangedCallback([this](TextField*) { ++changes; });
        scene()->addChild(field);
        return field;
    }

    // One entry per call of the platform switch, in order, so a needless second call would show.
    std::vector<bool> switches;
    Rect lastArea;
    // Shared by all fields a test adds; a test that counts per field must reset it.
    int changes = 0;
};

TEST_F(TextFieldTest, TheTextInputRunsOnlyWhileAFieldHasTheFocus) {
    TextField* first = addField(Vec2(360, 640));
    // This box spans y 370–430, clear of the first one's 610–670, so each tap below hits one
    // field.
    TextField* second = addField(Vec2(360, 400));
    EXPECT_FALSE(input().isActive());
    input().deliverText("lost");  // nobody holds it: dropped
    EXPECT_EQ(first->getString(), "");

    window().tap(Vec2(360, 640));
    EXPECT_TRUE(first->hasFocus());
    EXPECT_TRUE(input().isActive());
    EXPECT_EQ(switches, std::vector<bool>{true});
    EXPECT_GT(lastArea.size.width, 0.0f);

    window().tap(Vec2(360, 400));  // the other field takes it over
    EXPECT_FALSE(first->hasFocus());
    EXPECT_TRUE(second->hasFocus());
    input().deliverText("x");
    EXPECT_EQ(first->getString(), "");
    EXPECT_EQ(second->getString(), "x");

    press(Key::Escape);
    EXPECT_FALSE(second->hasFocus());
    EXPECT_FALSE(input().isActive());
    // The last entry alone is compared, which leaves open how many switches the handover between
    // the fields makes.
    EXPECT_EQ(switches.back(), false);

    second->focus();
    second->removeFromParent();  // leaving the scene ends it
    EXPECT_FALSE(input().isActive());
    EXPECT_EQ(switches.back(), false);
}

TEST_F(TextFieldTest, TypingAndEditingKeysWorkAtTheCaret) {
    TextField* field = addField();
    field->focus();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* text;
        // Counts characters before the caret, not bytes: "bc中文" is 8 bytes long but puts the caret
        // at 4.
        std::size_t cursor;
    };
    // The steps run on one field, each starting from the text and caret the one before left, so
    // their order matters. In the last row the two stray bytes vanish while the g and h around
    // them stay, moving the caret from 6 to 8.
    const std::vector<Step> steps = {
        {"type", [] { input().deliverText("abc"); }, "abc", 3},
        {"left", [] { press(Key::Left); }, "abc", 2},
        {"insert at the caret", [] { input().deliverText("X"); }, "abXc", 3},
        {"backspace", [] { press(Key::Backspace); }, "abc", 2},
        {"home", [] { press(Key::Home); }, "abc", 0},
        {"backspace at the start", [] { press(Key::Backspace); }, "abc", 0},
        {"delete", [] { press(Key::Delete); }, "bc", 0},
        {"end", [] { press(Key::End); }, "bc", 2},
        {"delete at the end", [] { press(Key::Delete); }, "bc", 2},
        {"right at the end", [] { press(Key::Right); }, "bc", 2},
        {"multi-byte", [] { input().deliverText("中文"); }, "bc中文", 4},
        {"backspace removes a whole character", [] { press(Key::Backspace); }, "bc中", 3},
        {"control characters dropped", [] { input().deliverText("d\ne\tf"); }, "bc中def", 6},
        {"broken bytes dropped", [] { input().deliverText("g\xff\xc3h"); }, "bc中defgh", 8},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(field->getString(), s.text) << s.what;
        EXPECT_EQ(field->getCursor(), s.cursor) << s.what;
    }
    EXPECT_EQ(field->getTextLabel()->getString(), "bc中defgh") << "the text before the caret";
}

TEST_F(TextFieldTest, TheCompositionShowsAtTheCaretUntilItIsCommitted) {
    TextField* field = addField();
    field->focus();
    input().deliverText("ab");
    // Puts the caret between a and b, so the composition and the committed text must land in the
    // middle, not at the end.
    press(Key::Left);
    EXPECT_TRUE(field->getPlaceholderLabel()->isVisible() == false);

    input().deliverComposition("zhong");
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(field->getComposition(), "zhong");
    Text* composing = field->getCompositionLabel();
    EXPECT_EQ(composing->getString(), "zhong");
    // The text label holds just the part before the caret, here "a", so its width is where the
    // composition begins.
    EXPECT_FLOAT_EQ(composing->getPositionX(), field->getTextLabel()->getContentSize().width);
    EXPECT_NE(composing->getTextColor(), field->getTextLabel()->getTextColor());
    // With a composition showing, Backspace must not take the "a" out of the string.
    press(Key::Backspace);  // the input method's own editing
    EXPECT_EQ(field->getString(), "ab");

    // A commit arrives as an empty composition followed by the final text.
    input().deliverComposition("");
    input().deliverText("中");
    EXPECT_EQ(field->getString(), "a中b");
    EXPECT_EQ(field->getComposition(), "");
    EXPECT_EQ(composing->getString(), "");

    input().deliverComposition("wen");
    field->blur();  // a composition in progress is dropped with the focus
    EXPECT_EQ(field->getComposition(), "");
    // Blurring discards "wen" and does not commit it.
    EXPECT_EQ(field->getString(), "a中b");
}

TEST_F(TextFieldTest, ThePlaceholderShowsOnlyWhileTheFieldIsEmpty) {
    TextField* field = addField();
    EXPECT_TRUE(field->getPlaceholderLabel()->isVisible());
    EXPECT_EQ(field->getPlaceholderLabel()->getString(), "code");
    field->focus();
    // The string is still empty here, so the placeholder has to look at the composition as well as
    // at the text.
    input().deliverComposition("a");
    EXPECT_FALSE(field->getPlaceholderLabel()->isVisible());
    input().deliverComposition("");
    EXPECT_TRUE(field->getPlaceholderLabel()->isVisible());
    input().deliverText("a");
    EXPECT_FALSE(field->getPlaceholderLabel()->isVisible());
}

TEST_F(TextFieldTest, TheFilterAndTheLimitApplyToPastedTextToo) {
    struct Case {
        const char* what;
        std::size_t limit;
        bool lettersOnly;
        const char* typed;
        const char* kept;
    };
    // The fourth row fixes the order: filtering "abcd-efgh-jk" gives "abcdefghjk", cut to
    // "abcdefgh". Cutting to 8 first would leave "abcd-efg" and end as "abcdefg". A limit of 0
    // means none.
    const std::vector<Case> cases = {
        {"at the limit", 8, false, "ABCDEFGH", "ABCDEFGH"},
        {"one past the limit", 8, false, "ABCDEFGHJ", "ABCDEFGH"},
        {"code points, not bytes", 3, false, "中文字符", "中文字"},
        {"filter first, then the limit", 8, true, "abcd-efgh-jk", "abcdefgh"},
        {"no limit", 0, false, "a long pasted line", "a long pasted line"},
    };
    for (const Case& c : cases) {
        TextField* field = addField();
        field->setMaxLength(c.limit);
        if (c.lettersOnly) {
            field->setCharacterFilter([](char32_t ch) { return ch >= 'a' && ch <= 'z'; });
        }
        field->focus();
        changes = 0;
        input().deliverText(c.typed);  // a paste arrives as one text
        EXPECT_EQ(field->getString(), c.kept) << c.what;
        // One delivery reports one change, however many characters it brings or loses.
        EXPECT_EQ(changes, 1) << c.what;
        // z passes the letter filter too, so in a full field the limit alone can stop it.
        input().deliverText("z");  // full: nothing more, no change reported
        // Skips the unlimited row, where the z is accepted. size() is in bytes, never fewer than
        // the characters, so a full field always gets in.
        if (c.limit > 0 && field->getString().size() >= c.limit) {
            EXPECT_EQ(changes, 1) << c.what;
        }
        field->removeFromParent();
    }
}

TEST_F(TextFieldTest, AFocusedFieldKeepsTheKeysItTypesWithFromWhatIsBehind) {
    std::vector<Key> behind;
    KeyboardDispatcher::Listener navigator;
    // Stands for whatever lies behind the field and notes the keys that get through to it.
    navigator.onKey = [&behind](const KeyEvent& e) {
        behind.push_back(e.key);
        return true;
    };
    const int id = Director::getInstance().getKeyboardDispatcher().addListener(navigator);
    TextField* field = addField();
    int submits = 0;
    field->setSubmitCallback([&submits](TextField*) { ++submits; });
    field->focus();
    for (Key key : {Key::Space, Key::M, Key::Left, Key::Up, Key::Backspace, Key::Enter}) {
        press(key);
    }
    EXPECT_TRUE(behind.empty());
    EXPECT_EQ(submits, 1);
    press(Key::Tab);  // gives up the focus and goes on to the navigator
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(behind, std::vector<Key>{Key::Tab});
    // The same key was held back above; without focus it now reaches the navigator.
    press(Key::Space);
    EXPECT_EQ(behind.back(), Key::Space);
    // The listener refers to the local vector, so it must go before the test returns.
    Director::getInstance().getKeyboardDispatcher().removeListener(id);
}

}  // namespace
}  // namespace engine::test
