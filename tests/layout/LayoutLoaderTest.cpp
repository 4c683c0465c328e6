// The layout loader: every kind and property, lookups, the one log line of
// each failure, independence of two loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"

namespace engine::test {
namespace {

// Builds trees and timelines from layout documents, given as files or as JSON text, and checks
// them against the values written in those documents. Successful loads are searched with
// findChild, which logs each miss, so an empty log also vouches for the lookups. Broken documents
// run through a table of cases that each expect null and a single log line. The line counts are
// exact, so an added load or lookup that logs will change what a test expects.
constexpr const char* kAll = "csbFile/AllKinds.csb";

class LayoutLoaderTest : public LayoutTest {};

TEST_F(LayoutLoaderTest, LoadsEveryKindAndPropertyWithoutALogLine) {
    Node* root = LayoutLoader::createNode(kAll);
    ASSERT_NE(root, nullptr);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logs().lines().empty()) << logs().lines().front();
    EXPECT_EQ(root->getName(), "root");
    EXPECT_EQ(root->getContentSize(), Size(720, 1280));
    EXPECT_EQ(root->getAnchorPoint(), Vec2(0, 0));

    auto* layer = LayoutLoader::findChild<Layer>(root, "layer");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getLocalZOrder(), -1);
    // The z-order of -1 puts the layer at the front of the child list, ahead of its siblings with
    // higher orders.
    EXPECT_EQ(root->getChildren().front(), layer);  // drawn first

    auto* s = LayoutLoader::findChild<Sprite>(root, "s_pic");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTexture()->getKey(), "images/pic_60x30.png");
    EXPECT_EQ(s->getContentSize(), Size(60, 30));
    EXPECT_EQ(s->getPosition(), Vec2(100, 200));
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(s->getScaleX(), 2.0f);
    EXPECT_EQ(s->getScaleY(), 3.0f);
    EXPECT_EQ(s->getRotation(), 45.0f);
    EXPECT_EQ(s->getOpacity(), 128);
    EXPECT_FALSE(s->isCascadeOpacityEnabled());
    EXPECT_EQ(s->getColor(), (Color3B{10, 20, 30}));
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->getLocalZOrder(), 5);
    EXPECT_EQ(s->getTag(), 77);

    auto* sized = LayoutLoader::findChild<Sprite>(root, "s_sized");
    EXPECT_EQ(sized->getContentSize(), Size(10, 20));
    EXPECT_EQ(sized->getAnchorPoint(), Vec2(0.5f, 0.5f));

    auto* bg = LayoutLoader::findChild<ImageView>(root, "i_bg");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->getContentSize(), Size(200, 50));
    EXPECT_TRUE(bg->isTouchEnabled());
    EXPECT_FALSE(bg->isSwallowTouches());
    EXPECT_TRUE(bg->isIgnoreContentAdaptWithSize());
    // Several names form a path that is followed step by step: first i_bg under the root, then
    // n_anchor under i_bg.
    Node* anchor = LayoutLoader::findChild(root, "i_bg", "n_anchor");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->getScale(), 0.5f);
    EXPECT_EQ(anchor->convertToWorldSpace(Vec2()), Vec2(360, 640));  // centre of the 200 × 50

    auto* head = LayoutLoader::findChild<ImageView>(root, "i_head");
    EXPECT_FALSE(head->isIgnoreContentAdaptWithSize());  // a size given: the picture stretches
    EXPECT_EQ(head->getContentSize(), Size(80, 80));
    EXPECT_FALSE(head->isTouchEnabled());

    // The search starts at bg here, because findChild looks at direct children only and txt_name
    // is a child of i_bg.
    auto* text = LayoutLoader::findChild<Text>(bg, "txt_name");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), "Lv.12");
    const TextStyle& style = text->getTextStyle();
    EXPECT_EQ(style.fontFile, "fonts/Other.ttf");
    EXPECT_EQ(style.fallbackFontFile, "fonts/Fallback.ttf");
    EXPECT_EQ(style.fontSize, 20.0f);
    EXPECT_EQ(style.color, (Color4B{92, 52, 24, 200}));
    EXPECT_EQ(style.alignment, TextAlignment::Right);
    EXPECT_TRUE(style.shadow);
    EXPECT_EQ(style.shadowColor, (Color4B{120, 52, 200, 255}));
    EXPECT_EQ(style.shadowOffset, Vec2(1, -1));
    EXPECT_EQ(style.shadowBlur, 2.0f);
    // "Lv.12" has 5 characters of 10 units at font size 20, so 50 by 25. The shadow offset (1, -1)
    // adds one unit in each direction, giving 51 by 26; the blur of 2 adds nothing to the size.
    EXPECT_EQ(text->getContentSize(), Size(51, 26));  // 5 × 10 by 25, plus the shadow

    auto* ok = LayoutLoader::findChild<Button>(root, "btn_ok");
    ASSERT_NE(ok, nullptr);
    // Enabled and touch-enabled are separate flags: this button is disabled and still reports that
    // it takes touches.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(ok->isTouchEnabled());
    EXPECT_EQ(ok->getNormalTexture()->getKey(), "images/btn_normal.png");
    EXPECT_EQ(ok->getPressedTexture()->getKey(), "images/btn_pressed.png");
    EXPECT_EQ(ok->getDisabledTexture()->getKey(), "images/btn_disabled.png");
    EXPECT_EQ(ok->getContentSize(), Size(100, 40));
    auto* plain = LayoutLoader::findChild<Button>(root, "btn_plain");
    EXPECT_FALSE(plain->isTouchEnabled());
    // A button without a pressed picture reports null here and does not hand out its normal
    // picture instead.
    EXPECT_EQ(plain->getPressedTexture(), nullptr);

    auto* list = LayoutLoader::findChild<ListView>(root, "listView");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getItemCount(), 2u);
    EXPECT_EQ(list->getItemsMargin(), 10.0f);
    EXPECT_EQ(list->getScrollBarOpacity(), 0);
    EXPECT_FALSE(list->isClippingEnabled());
    EXPECT_TRUE(list->isBounceEnabled());
    EXPECT_EQ(list->getItem(0)->getName(), "item0");
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 120));

    auto* strip = LayoutLoader::findChild<ScrollView>(root, "ScrollView");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getDirection(), ScrollDirection::Horizontal);
    EXPECT_EQ(strip->getInnerContainerSize(), Size(900, 100));
    EXPECT_EQ(strip->getScrollBarOpacity(), 50);
    auto* card = LayoutLoader::findChild<Button>(strip, "btn_card_1");
    ASSERT_NE(card, nullptr);
    // Children of a scroll view are attached to its inner container, not to the view itself.
    // findChild still finds them when given the view, so callers need not know about the
    // container.
    EXPECT_EQ(card->getParent(), strip->getInnerContainer());
    EXPECT_EQ(card->getPositionX(), 60.0f);
    EXPECT_NE(LayoutLoader::findChild<ImageView>(card, "i_selected"), nullptr);
    // Read again at the end because findChild logs a missing node or a wrong kind. This covers the
    // lookups above that have no null check of their own, such as s_sized, i_head and btn_plain.
    EXPECT_TRUE(logs().lines().empty());
}

TEST_F(LayoutLoaderTest, DefaultsOfANodeWithOnlyAKind) {
    // The second argument is only the name the loader uses for the document in its log lines; no
    // file of that name is read.
    Node* root = LayoutLoader::createNodeFromText(
        documentWithRoot(R"({"kind": "Node", "children": [{"kind": "Sprite"}, {"kind": "Text"},
            {"kind": "Button"}, {"kind": "ImageView"}, {"kind": "ScrollView"}]})"),
        "defaults");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), 5u);
    // The children have no names, so they are reached by index. They share the default z-order and
    // therefore stay in document order.
    Node* sprite = root->getChildren()[0];
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(sprite->getPosition(), Vec2(0, 0));
    EXPECT_EQ(sprite->getScale(), 1.0f);
    EXPECT_EQ(sprite->getOpacity(), 255);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_EQ(sprite->getTag(), -1);
    auto* text = dynamic_cast<Text*>(root->getChildren()[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getFontSize(), 24.0f);
    EXPECT_EQ(text->getFontName(), "");  // the default font
    EXPECT_EQ(text->getTextStyle().fallbackFontFile, kDefaultFallbackFontFile);
    EXPECT_FALSE(text->isShadowEnabled());
    // Touch defaults differ by kind: a button takes touches unless told otherwise, while an image
    // view has to ask for them.
    EXPECT_TRUE(dynamic_cast<Button*>(root->getChildren()[2])->isTouchEnabled());
    EXPECT_FALSE(dynamic_cast<ImageView*>(root->getChildren()[3])->isTouchEnabled());
    auto* view = dynamic_cast<ScrollView*>(root->getChildren()[4]);
    EXPECT_EQ(view->getDirection(), ScrollDirection::Vertical);
    // A scroll view is anchored at its lower left corner by default, unlike the sprite above,
    // which is anchored at its centre.
    EXPECT_EQ(view->getAnchorPoint(), Vec2(0, 0));
    EXPECT_TRUE(logs().lines().empty());
}

// A layout of one node, "root", with one track of `property` and `keys`.
std::string trackOnRoot(const std::string& property, const std::string& keys) {
    // The pieces are joined as raw text, so `keys` must be valid JSON unless a case wants a syntax
    // error. The second part starts with a comma because it follows the root object: property
    // "size" with keys [[0, 1]] gives "timeline": [{"node": "root", "property": "size", "keys":
    // [[0, 1]]}].
    return documentWithRoot(R"({"kind": "Node", "name": "root"})",
                            R"(, "timeline": [{"node": "root", "property": ")" + property +
                                R"(", "keys": )" + keys + "}]");
}

// One broken document together with the words its log line has to contain. The text is an owned
// string because some cases are put together at run time, while the other two fields point to
// string literals.
struct FailureCase {
    // A label for the test output only; nothing is compared with it.
    const char* what;
    std::string text;
    const char* mustMention;  ///< besides the file name
};

// Joins the layout fixture with a parameter. Each case is a test of its own with a fresh SetUp, so
// the log capture starts empty and the count of one line belongs to a single document.
class LayoutFailureTest : public LayoutTest, public ::testing::WithParamInterface<FailureCase> {};

// Each broken document gives a null tree and a null timeline, and exactly
// one log line each time, naming the file and what is wrong where.
TEST_P(LayoutFailureTest, OneLogLineAndNull) {
    const FailureCase& c = GetParam();
    // The tree load alone has to refuse faults in the timeline and the animations too. Cases such
    // as "keys out of order" have a perfectly good root node and still must give null.
    EXPECT_EQ(LayoutLoader::createNodeFromText(c.text, "csbFile/Broken.csb"), nullptr) << c.what;
    std::vector<std::string> lines = logs().lines();
    // Fatal on purpose: the checks below index lines[0], which must exist.
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find("csbFile/Broken.csb"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.mustMention), std::string::npos) << lines[0];
}

// The cases go from the document's frame, through nodes, to tracks and limits. Unnamed nodes are
// reported by path with indices from zero, so root/children[1] is the second child. Keys at frames
// 5 and 5 are refused, so frames must strictly rise. In "too deep" the 400 brackets balance, so
// only their depth can bring the word "deeper". In "too large" the text is all spaces, which is no
// JSON either, so the size must be checked before parsing for the line to say "larger".
INSTANTIATE_TEST_SUITE_P(
    Documents, LayoutFailureTest,
    ::testing::Values(
        FailureCase{"not JSON", "{\"format\": ", "not valid JSON"},
        FailureCase{"empty", "", "not valid JSON"}, FailureCase{"array", "[1, 2]", "JSON object"},
        FailureCase{"format", R"({"format": "other", "version": 1, "root": {"kind": "Node"}})",
                    "\"format\""},
        FailureCase{"version",
                    R"({"format": "mivo-layout", "version": 2, "root": {"kind": "Node"}})",
                    "\"version\""},
        FailureCase{"no root", R"({"format": "mivo-layout", "version": 1})", "\"root\""},
        FailureCase{"unknown kind",
                    documentWithRoot(R"({"kind": "Node", "name": "root", "children": [
                        {"kind": "Slider", "name": "sl_volume"}]})"),
                    "node \"sl_volume\": unknown kind \"Slider\""},
        FailureCase{"no kind", documentWithRoot(R"({"name": "root"})"), "node \"root\""},
        FailureCase{"unnamed node by path",
                    documentWithRoot(R"({"kind": "Node", "children": [{"kind": "Node"},
                        {"kind": "Sprite", "opacity": 300}]})"),
                    "node \"root/children[1]\": \"opacity\""},
        FailureCase{"position not a pair",
                    documentWithRoot(R"({"kind": "Sprite", "name": "s_a", "position": "10,20"})"),
                    "node \"s_a\": \"position\""},
        FailureCase{
            "colour out of range",
            documentWithRoot(R"({"kind": "Text", "name": "txt", "textColor": [1, 2, 3, 256]})"),
            "\"textColor\""},
        FailureCase{"bool as a string",
                    documentWithRoot(R"({"kind": "Sprite", "name": "s", "visible": "yes"})"),
                    "\"visible\""},
        FailureCase{"NaN-like scale",
                    documentWithRoot(R"({"kind": "Sprite", "name": "s", "scale": [1]})"),
                    "\"scale\""},
        FailureCase{"touch on a sprite",
                    documentWithRoot(R"({"kind": "Sprite", "name": "s", "touchEnabled": true})"),
                    "touch flags"},
        FailureCase{"bad direction",
                    documentWithRoot(R"({"kind": "ScrollView", "name": "sv", "direction": "up"})"),
                    "\"direction\""},
        FailureCase{"bad alignment",
                    documentWithRoot(R"({"kind": "Text", "name": "t", "hAlign": "middle"})"),
                    "\"hAlign\""},
        FailureCase{"list item not a widget",
                    documentWithRoot(R"({"kind": "ListView", "name": "lv", "children": [
                        {"kind": "Sprite", "name": "s_row"}]})"),
                    "node \"s_row\""},
        FailureCase{"children not an array",
                    documentWithRoot(R"({"kind": "Node", "name": "n", "children": {}})"),
                    "\"children\""},
        FailureCase{"track of a missing node",
                    documentWithRoot(R"({"kind": "Node", "name": "root"})",
                                     R"(, "timeline": [{"node": "ghost", "property": "opacity",
                                         "keys": [[0, 1]]}])"),
                    "node \"ghost\""},
        FailureCase{"unknown track property",
                    documentWithRoot(R"({"kind": "Node", "name": "root"})",
                                     R"(, "timeline": [{"node": "root", "property": "colour",
                                         "keys": [[0, 1]]}])"),
                    "\"colour\""},
        FailureCase{"keys out of order",
                    documentWithRoot(R"({"kind": "Node", "name": "root"})",
                                     R"(, "timeline": [{"node": "root", "property": "opacity",
                                         "keys": [[5, 1], [5, 2]]}])"),
                    "rising"},
        FailureCase{"unknown track property names the known ones",
                    trackOnRoot("size", R"([[0, 1]])"),
                    "is not position, scale, rotation, opacity or visible"},
        FailureCase{"opacity key above 255", trackOnRoot("opacity", R"([[0, 256]])"),
                    "opacity values from 0 to 255"},
        FailureCase{"rotation key not a number", trackOnRoot("rotation", R"([[0, "90"]])"),
                    "rotation values in degrees"},
        FailureCase{"visible key not a bool", trackOnRoot("visible", R"([[0, 1]])"),
                    "visible values true or false"},
        FailureCase{"position key a single number", trackOnRoot("position", R"([[0, 5]])"),
                    "[number, number]"},
        FailureCase{"scale key a pair of three", trackOnRoot("scale", R"([[0, [1, 2, 3]]])"),
                    "[number, number]"},
        FailureCase{"key without a value", trackOnRoot("opacity", R"([[0]])"),
                    "[[frame, value], ...]"},
        FailureCase{"frame past the last one", trackOnRoot("opacity", R"([[1000001, 1]])"),
                    "frames from 0 to 1000000"},
        FailureCase{"animated name not unique",
                    documentWithRoot(R"({"kind": "Node", "name": "a", "children": [
                                         {"kind": "Node", "name": "a"}]})",
                                     R"(, "timeline": [{"node": "a", "property": "opacity",
                                         "keys": [[0, 1]]}])"),
                    "unique"},
        FailureCase{
            "animation range reversed",
            documentWithRoot(R"({"kind": "Node"})",
                             R"(, "animations": {"showAnimation": {"start": 9, "end": 2}})"),
            "\"showAnimation\""},
        FailureCase{"too deep", documentWithRoot(std::string(400, '[') + std::string(400, ']')),
                    "deeper"},
        FailureCase{"nodes too deep",
                    [] {
                        // The lambda is called on the spot to build its document. It starts with
                        // the innermost node and wraps outwards.
                        std::string s = R"({"kind": "Node"})";
                        // The first node plus kMaxDepth + 1 wrappings makes kMaxDepth + 2 nested
                        // nodes. With a limit of 3, for example, there would be 4 wrappings and 5
                        // levels.
                        for (int i = 0; i < LayoutLoader::kMaxDepth + 1; ++i) {
                            s = R"({"kind": "Node", "children": [)" + s + "]}";
                        }
                        return documentWithRoot(s);
                    }(),
                    "deeper"},
        FailureCase{"too large", std::string(LayoutLoader::kMaxBytes + 1, ' '), "larger"}));

TEST_F(LayoutLoaderTest, TimelineOfABrokenFileIsNullWithOneLine) {
    // The extra text lands beside "root" at the top level of the document, which is where the
    // frame rate belongs. The node itself is valid, so the negative rate is the one thing to
    // report.
    std::string text = documentWithRoot(R"({"kind": "Node"})", R"(, "frameRate": -1)");
    EXPECT_EQ(LayoutLoader::createTimelineFromText(text, "csbFile/Rate.csb"), nullptr);
    ASSERT_EQ(logs().lines().size(), 1u);
    EXPECT_NE(logs().lines()[0].find("\"frameRate\""), std::string::npos);
}

// A failed file load is reported on every call. The second request for the same missing file, this
// time for its timeline, logs again, and so does the path that leaves the resource root, which
// makes three lines for three calls.
TEST_F(LayoutLoaderTest, MissingFileIsOneLineAndNull) {
    EXPECT_EQ(LayoutLoader::createNode("csbFile/Nothing.csb"), nullptr);
    EXPECT_EQ(LayoutLoader::createTimeline("csbFile/Nothing.csb"), nullptr);
    EXPECT_EQ(LayoutLoader::createNode("../csbFile/AllKinds.csb"), nullptr);  // outside the root
    std::vector<std::string> lines = logs().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("csbFile/Nothing.csb"), std::string::npos);
}

// A missing picture is not fatal, unlike the broken documents above: the tree is still returned,
// and the sprite stays in it under its name with no texture, so lookups by name keep working.
TEST_F(LayoutLoaderTest, MissingPictureIsLoggedAndTheNodeKeptEmpty) {
    Node* root = LayoutLoader::createNodeFromText(documentWithRoot(R"({"kind": "Node", "children": [
            {"kind": "Sprite", "name": "s_gone", "image": "images/gone.png"}]})"),
                                                  "csbFile/Pic.csb");
    ASSERT_NE(root, nullptr);
    auto* s = LayoutLoader::findChild<Sprite>(root, "s_gone");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTexture(), nullptr);
    ASSERT_EQ(logs().lines().size(), 1u);
    // The whole line is compared, so a change of wording in the loader has to be made here as
    // well. It names the document, the node and the picture, in that order.
    EXPECT_EQ(logs().lines()[0],
              "layout \"csbFile/Pic.csb\": node \"s_gone\": picture \"images/gone.png\" not found");
}

// Four of the five lookups fail and each leaves one line, in call order. The second lookup
// succeeds and leaves none, so the indices below skip it.
TEST_F(LayoutLoaderTest, LookupsLogMissingNodesAndWrongKinds) {
    Node* root = LayoutLoader::createNode(kAll);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(LayoutLoader::findChild(root, "txt_name"), nullptr);  // not a direct child
    EXPECT_NE(LayoutLoader::findChild(root, "i_bg", "txt_name"), nullptr);
    // The walk stops at the first name that is missing, so the line speaks of "nothing" and not of
    // "txt_name".
    EXPECT_EQ(LayoutLoader::findChild(root, "nothing", "txt_name"), nullptr);
    // The node exists but is of another kind. The typed lookup gives null and a line naming both
    // kinds, so a caller must check for null even when the name is right.
    EXPECT_EQ(LayoutLoader::findChild<Button>(root, "s_pic"), nullptr);
    // A null parent is accepted: the answer is null and a line, which is the fourth one counted
    // below.
    EXPECT_EQ(LayoutLoader::findChild(nullptr, "x"), nullptr);
    std::vector<std::string> lines = logs().lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "layout: no node \"txt_name\" under \"root\"");
    EXPECT_EQ(lines[1], "layout: no node \"nothing\" under \"root\"");
    EXPECT_EQ(lines[2], "layout: node \"s_pic\" under \"root\" is a Sprite, not a Button");
}

// Guards against state shared between loads of the same file. First a position is changed in one
// tree, then one of two timelines is played, and each time the other tree must stay as it was.
TEST_F(LayoutLoaderTest, TwoLoadsAreIndependent) {
    RefPtr<Node> a(LayoutLoader::createNode(kAll));
    RefPtr<Node> b(LayoutLoader::createNode(kAll));
    ASSERT_TRUE(a && b);
    ASSERT_NE(a.get(), b.get());
    Node* sa = a->getChildByName("s_anim");
    Node* sb = b->getChildByName("s_anim");
    ASSERT_NE(sa, sb);
    sa->setPosition(5, 5);
    EXPECT_EQ(sb->getPosition(), Vec2(0, 0));

    RefPtr<Timeline> ta(LayoutLoader::createTimeline(kAll));
    RefPtr<Timeline> tb(LayoutLoader::createTimeline(kAll));
    scene()->addChild(a.get());
    scene()->addChild(b.get());
    // Both trees contain a node named s_anim. Each timeline moves the one in the tree it runs on,
    // so the equal names do not clash.
    a->runAction(ta.get());
    b->runAction(tb.get());
    frame();
    ta->play("showAnimation", false);
    frames(10);  // 1/6 s at 30 frames a second: frame 5
    // The x position runs from 0 to 100 over frames 0 to 10, so frame 5 gives 50. The track has
    // replaced the 5 set by hand above.
    EXPECT_NEAR(sa->getPositionX(), 50.0f, 1e-3);
    EXPECT_EQ(sb->getPosition(), Vec2(0, 0));
    EXPECT_FALSE(tb->isPlaying());
}

}  // namespace
}  // namespace engine::test
