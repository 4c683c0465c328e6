/*
 * Turns a JSON layout document into a node tree or into timeline data. Text is read, parsed and
 * checked as a whole first; then the timeline is read, and for a node load the tree is built depth
 * first from "root". Values go through Fields, which checks type and range and throws a
 * LayoutError naming the node at fault. guarded() catches it at the public entry, logs one line
 * and returns null, so a caller gets a complete result or nothing. A missing picture is the milder
 * case: it is logged and the load goes on.
 */
#include "engine/layout/LayoutLoader.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

using Json = nlohmann::json;

constexpr const char* kFormat = "mivo-layout";
constexpr int kVersion = 1;
// Highest frame for animation ranges and keys. It must fit an int, as readAnimations() casts it,
// and the message in readKeys() spells the number out, so change both together.
constexpr double kMaxFrame = 1000000.0;
// Default limit, in both directions, for numbers and pairs whose caller gives no range of its own.
constexpr double kMaxCoordinate = 1000000.0;

// The one error of a load: which node (name or path) and what is wrong.
// Thrown inside the loader only; the public functions catch it.
struct LayoutError {
    std::string node;
    std::string message;
};

// Being noreturn, it can end a function that returns a value, as in trackKind(), and code after a
// call may rely on the check having passed.
[[noreturn]] void fail(const std::string& node, const std::string& message) {
    throw LayoutError{node, message};
}

void report(const std::string& file, const LayoutError& e) {
    // An empty node stands for the document as a whole, so the line leaves the node part out.
    if (e.node.empty()) {
        log("layout \"%s\": %s", file.c_str(), e.message.c_str());
    } else {
        log("layout \"%s\": node \"%s\": %s", file.c_str(), e.node.c_str(), e.message.c_str());
    }
}

// --- reading values ---------------------------------------------------------

class Fields {
  public:
    // Keeps a reference to the object but its own copy of the node label. The Json must outlive
    // the Fields, while the label may be a temporary.
    Fields(const Json& object, std::string node) : object_(object), node_(std::move(node)) {}

    const std::string& node() const { return node_; }
    bool has(const char* key) const { return object_.contains(key); }
    // Throws the JSON library's own exception when the key is missing, so call has() first.
    const Json& at(const char* key) const { return object_.at(key); }

    [[noreturn]] void bad(const char* key, const char* expected) const {
        fail(node_, std::string("\"") + key + "\" must be " + expected);
    }

    // A missing key gives the fallback without a range check; a key that is present, even as null,
    // must hold a valid number.
    double number(const char* key, double fallback, double lo = -kMaxCoordinate,
                  double hi = kMaxCoordinate) const {
        if (!has(key)) {
            return fallback;
        }
        const Json& v = at(key);
        if (!v.is_number()) {
            bad(key, "a number");
        }
        double d = v.get<double>();
        // NaN would slip through both range comparisons, so it needs the isfinite test.
        if (!std::isfinite(d) || d < lo || d > hi) {
            bad(key, ("a number from " + trim(lo) + " to " + trim(hi)).c_str());
        }
        return d;
    }
    int integer(const char* key, int fallback, int lo, int hi) const {
        if (!has(key)) {
            return fallback;
        }
        const Json& v = at(key);
        // A non-number becomes NaN, so wrong type, fraction and range all end in the same message.
        double d = v.is_number() ? v.get<double>() : std::nan("");
        // 2.0 passes as 2, while 2.5 fails the floor test. The range test also has to come before
        // the cast, because converting a double that does not fit an int is undefined.
        if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) {
            bad(key, ("a whole number from " + std::to_string(lo) + " to " + std::to_string(hi))
                         .c_str());
        }
        return static_cast<int>(d);
    }
    bool boolean(const char* key, bool fallback) const {
        if (!has(key)) {
            return fallback;
        }
        if (!at(key).is_boolean()) {
            bad(key, "true or false");
        }
        return at(key).get<bool>();
    }
    std::string string(const char* key, const std::string& fallback) const {
        if (!has(key)) {
            return fallback;
        }
        if (!at(key).is_string()) {
            bad(key, "a string");
        }
        return at(key).get<std::string>();
    }
    Vec2 pair(const char* key, Vec2 fallback, double lo = -kMaxCoordinate,
              double hi = kMaxCoordinate) const {
        if (!has(key)) {
            return fallback;
        }
        return pairOf(at(key), key, lo, hi);
    }
    // Split from pair() so that a value inside an array, such as a key of a track, gets the same
    // checks; `key` then serves only the message.
    Vec2 pairOf(const Json& v, const char* key, double lo, double hi) const {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
            bad(key, "[number, number]");
        }
        double x = v[0].get<double>();
        double y = v[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y) || x < lo || x > hi || y < lo || y > hi) {
            bad(key, ("two numbers from " + trim(lo) + " to " + trim(hi)).c_str());
        }
        // Narrowed to float only after the range test on the doubles.
        return {static_cast<float>(x), static_cast<float>(y)};
    }
    /// [r, g, b] or [r, g, b, a] with whole numbers 0–255.
    Color4B color(const char* key, Color4B fallback, bool alpha) const {
        if (!has(key)) {
            return fallback;
        }
        return colorOf(at(key), key, alpha);
    }
    Color4B colorOf(const Json& v, const char* key, bool alpha) const {
        // The length must match exactly: where alpha is not wanted, [255, 0, 0, 255] is refused
        // rather than cut to three.
        std::size_t n = alpha ? 4 : 3;
        const char* shape =
            alpha ? "[r, g, b, a] of whole numbers 0-255" : "[r, g, b] of whole numbers 0-255";
        if (!v.is_array() || v.size() != n) {
            bad(key, shape);
        }
        // The fourth part starts at 255, so a three-part color comes out opaque.
        std::uint8_t c[4] = {255, 255, 255, 255};
        for (std::size_t i = 0; i < n; ++i) {
            // -1 stands for a non-number and fails the d < 0 test below.
            double d = v[i].is_number() ? v[i].get<double>() : -1.0;
            if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 255) {
                bad(key, shape);
            }
            c[i] = static_cast<std::uint8_t>(d);
        }
        return {c[0], c[1], c[2], c[3]};
    }

  private:
    static std::string trim(double d) {
        // std::to_string writes six decimals. 1000000 gives "1000000.000000", loses its trailing
        // zeros up to the point and then the point itself; 0.001 gives "0.001000" and ends as
        // "0.001". The point stops the search, so zeros of the whole part stay.
        std::string s = std::to_string(d);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') {
            s.pop_back();
        }
        return s;
    }

    const Json& object_;
    std::string node_;
};

// --- the document -------------------------------------------------------------

// Parses and checks the envelope. The depth limit runs inside the parser, so
// a deeply nested document is refused before it is built.
Json parseDocument(const std::string& text) {
    // Checked here as well as in readText(), because the FromText functions take text that was
    // never read from a file.
    if (text.size() > LayoutLoader::kMaxBytes) {
        fail("", "larger than " + std::to_string(LayoutLoader::kMaxBytes) + " bytes");
    }
    bool tooDeep = false;
    // Nodes nest as {"children": [{...}]}: two JSON levels per node level.
    const int maxJsonDepth = LayoutLoader::kMaxDepth * 2 + 8;
    // A node at level d sits 2d + 1 JSON levels down, so the 8 spare levels cover values nested
    // inside the deepest node, such as a shadow's color. This bound is coarse; build() checks the
    // exact node level. Once the flag is set, each further callback refuses its value too.
    Json::parser_callback_t limit = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > maxJsonDepth) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    // With exceptions off, bad syntax gives a discarded value, which is tested below.
    Json doc = Json::parse(text, limit, /*allow_exceptions=*/false);
    // Tested before is_discarded(), because refusing values can discard the document too and the
    // depth message is the more precise one.
    if (tooDeep) {
        fail("", "nested deeper than " + std::to_string(LayoutLoader::kMaxDepth) + " levels");
    }
    if (doc.is_discarded()) {
        fail("", "not valid JSON");
    }
    if (!doc.is_object()) {
        fail("", "the document must be a JSON object");
    }
    Fields top(doc, "");
    if (top.string("format", "") != kFormat) {
        fail("", std::string("\"format\" must be \"") + kFormat + "\"");
    }
    // has() must come first: operator[] on a non-const object would insert a null for a missing
    // key. The integer test refuses 1.0 and "1"; a plain 1 passes.
    if (!top.has("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<long long>() != kVersion) {
        fail("", "\"version\" must be " + std::to_string(kVersion));
    }
    if (!doc.contains("root") || !doc["root"].is_object()) {
        fail("", "\"root\" must be a node object");
    }
    return doc;
}

// Loads the whole file into `text`. It logs its own failures, so callers just return null on
// false.
bool readText(const std::string& fileName, std::string& text) {
    if (fileName.empty()) {
        log("layout \"\": no file name");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    FileError error = FileUtils::getInstance().readFile(fileName, bytes, LayoutLoader::kMaxBytes);
    if (error != FileError::None) {
        log("layout \"%s\": cannot read: %s", fileName.c_str(), fileErrorText(error));
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// --- building the tree -----------------------------------------------------

enum class Kind { Node, Layer, Sprite, ImageView, Button, Text, ListView, ScrollView };

// Maps the "kind" text to its enum value, built on first use. The match is exact, so "sprite" is
// an unknown kind.
const std::unordered_map<std::string, Kind>& kinds() {
    static const std::unordered_map<std::string, Kind> table = {
        {"Node", Kind::Node},           {"Layer", Kind::Layer},           {"Sprite", Kind::Sprite},
        {"ImageView", Kind::ImageView}, {"Button", Kind::Button},         {"Text", Kind::Text},
        {"ListView", Kind::ListView},   {"ScrollView", Kind::ScrollView},
    };
    return table;
}

class TreeBuilder {
  public:
    // Use one builder for one document: the node count runs over the whole tree and is not reset.
    explicit TreeBuilder(std::string file) : file_(std::move(file)) {}

    // Builds one node and everything below it. The order matters: limits first, then the name so
    // that later errors can use it, then the object, its common properties and its children. The
    // RefPtr owns the unfinished node, so a throw from any later step releases what was built so
    // far.
    RefPtr<Node> build(const Json& object, const std::string& path, int depth) {
        if (depth > LayoutLoader::kMaxDepth) {
            fail(path, "nested deeper than " + std::to_string(LayoutLoader::kMaxDepth) + " levels");
        }
        // Counted before the node is made, so exactly kMaxNodes nodes pass and the next one fails.
        if (++nodes_ > LayoutLoader::kMaxNodes) {
            fail(path, "more than " + std::to_string(LayoutLoader::kMaxNodes) + " nodes");
        }
        if (!object.is_object()) {
            fail(path, "a node must be a JSON object");
        }
        std::string name;
        if (object.contains("name")) {
            if (!object["name"].is_string()) {
                fail(path, "\"name\" must be a string");
            }
            name = object["name"].get<std::string>();
        }
        // Nameless nodes are reported by their path, such as root/children[2]/children[0].
        Fields f(object, name.empty() ? path : name);
        if (!object.contains("kind") || !object["kind"].is_string()) {
            fail(f.node(), "\"kind\" is missing (a string such as \"Sprite\")");
        }
        std::string kindText = object["kind"].get<std::string>();
        auto kind = kinds().find(kindText);
        if (kind == kinds().end()) {
            fail(f.node(), "unknown kind \"" + kindText + "\"");
        }
        RefPtr<Node> node = create(kind->second, f);
        if (!node) {
            fail(f.node(), "cannot create a " + kindText);
        }
        node->setName(name);
        common(*node, kind->second, f);
        children(*node, kind->second, object, f, path, depth);
        return node;
    }

  private:
    // Guards the static_cast to Widget in common(), so list a kind here only if its class derives
    // from Widget.
    static bool isWidgetKind(Kind k) {
        return k == Kind::ImageView || k == Kind::Button || k == Kind::Text ||
               k == Kind::ListView || k == Kind::ScrollView;
    }

    // A picture name: must be a string; a file that is not there is logged
    // (once, naming the node) and yields "" so the node shows nothing.
    std::string picture(const Fields& f, const char* key) {
        std::string name = f.string(key, "");
        // An empty or absent name is no error and is not looked up.
        if (!name.empty() && !FileUtils::getInstance().isFileExist(name)) {
            log("layout \"%s\": node \"%s\": picture \"%s\" not found", file_.c_str(),
                f.node().c_str(), name.c_str());
            return "";
        }
        return name;
    }

    // Makes the object and applies what only its kind understands; common() adds the rest. Keys
    // that no reader asks for are ignored without a message, for example "direction" on a
    // ListView.
    RefPtr<Node> create(Kind kind, const Fields& f) {
        switch (kind) {
            case Kind::Node:
                return RefPtr<Node>(Node::create());
            case Kind::Layer:
                return RefPtr<Node>(Layer::create());
            case Kind::Sprite: {
                RefPtr<Sprite> sprite(Sprite::create());
                std::string image = picture(f, "image");
                if (sprite && !image.empty()) {
                    sprite->setTexture(image);
                }
                return sprite;
            }
            case Kind::ImageView: {
                RefPtr<ImageView> view(ImageView::create());
                std::string image = picture(f, "image");
                if (view && !image.empty()) {
                    view->loadTexture(image);
                }
                // A given size stretches the picture unless the file asks
                // for the picture's own size explicitly.
                bool adapt = f.boolean("ignoreContentAdaptWithSize", !f.has("size"));
                if (view) {
                    view->ignoreContentAdaptWithSize(adapt);
                }
                return view;
            }
            case Kind::Button: {
                RefPtr<Button> button(Button::create());
                std::string normal = picture(f, "normal");
                std::string pressed = picture(f, "pressed");
                std::string disabled = picture(f, "disabled");
                if (button) {
                    button->loadTextures(normal, pressed, disabled);
                    // The second argument is what a file without the key gets.
                    button->setEnabled(f.boolean("enabled", true));
                }
                return button;
            }
            case Kind::Text:
                return text(f);
            case Kind::ListView: {
                RefPtr<ListView> list(ListView::create());
                if (list) {
                    // The lower limit of 0 refuses a negative spacing.
                    list->setItemsMargin(static_cast<float>(f.number("itemSpacing", 0, 0)));
                    scrolling(*list, f);
                }
                return list;
            }
            case Kind::ScrollView: {
                RefPtr<ScrollView> view(ScrollView::create());
                if (view) {
                    std::string direction = f.string("direction", "vertical");
                    if (direction == "vertical") {
                        view->setDirection(ScrollDirection::Vertical);
                    } else if (direction == "horizontal") {
                        view->setDirection(ScrollDirection::Horizontal);
                    } else if (direction == "both") {
                        view->setDirection(ScrollDirection::Both);
                    } else if (direction == "none") {
                        view->setDirection(ScrollDirection::None);
                    } else {
                        // A direction outside these four words fails the whole load rather than
                        // falling back to vertical.
                        f.bad("direction", "\"horizontal\", \"vertical\", \"both\" or \"none\"");
                    }
                    scrolling(*view, f);
                }
                return view;
            }
        }
        return {};
    }

    // Shared by ListView and ScrollView. All three values are set even when the file leaves them
    // out, so these defaults replace whatever the view started with.
    static void scrolling(ScrollView& view, const Fields& f) {
        view.setScrollBarOpacity(
            static_cast<std::uint8_t>(f.integer("scrollBarOpacity", 100, 0, 255)));
        view.setBounceEnabled(f.boolean("bounce", false));
        view.setClippingEnabled(f.boolean("clipping", true));
    }

    RefPtr<Node> text(const Fields& f) {
        RefPtr<Text> label(Text::create());
        if (!label) {
            return {};
        }
        // Starts from the label's own style, so fields not set below keep their values.
        TextStyle style = label->getTextStyle();
        style.fontFile = f.string("font", "");
        // Naming the default font is treated like naming none: both leave fontFile empty.
        if (style.fontFile == kDefaultFontFile) {
            style.fontFile.clear();
        }
        style.fallbackFontFile = f.string("fallbackFont", kDefaultFallbackFontFile);
        style.fontSize = static_cast<float>(f.number("fontSize", 24, 1, 1000));
        style.color = f.color("textColor", Color4B{255, 255, 255, 255}, true);
        if (f.has("shadow")) {
            const Json& s = f.at("shadow");
            if (!s.is_object()) {
                f.bad("shadow", "an object { \"color\", \"offset\", \"blur\" }");
            }
            // Carries the outer node's label, so an error inside the shadow still names the text
            // node.
            Fields sf(s, f.node());
            // The key alone turns the shadow on: an empty object gives opaque black, offset 2, -2
            // and no blur.
            style.shadow = true;
            style.shadowColor = sf.color("color", Color4B{0, 0, 0, 255}, true);
            style.shadowOffset = sf.pair("offset", Vec2(2, -2), -1000, 1000);
            style.shadowBlur = static_cast<float>(sf.number("blur", 0, 0, 100));
        }
        std::string align = f.string("hAlign", "left");
        if (align == "left") {
            style.alignment = TextAlignment::Left;
        } else if (align == "center") {
            style.alignment = TextAlignment::Center;
        } else if (align == "right") {
            style.alignment = TextAlignment::Right;
        } else {
            f.bad("hAlign", "\"left\", \"center\" or \"right\"");
        }
        label->setString(f.string("text", ""));
        label->setTextStyle(style);
        // For a Text, "size" is the area the text is laid out in; common() therefore skips its
        // content size for this kind.
        if (f.has("size")) {
            Vec2 size = f.pair("size", Vec2(), 0, kMaxCoordinate);
            label->setTextAreaSize(Size(size.x, size.y));
        }
        return label;
    }

    // Applies the properties that the kinds share. Most are set even when absent, so the defaults
    // here, not those of the classes, decide what a short node description means.
    void common(Node& node, Kind kind, const Fields& f) {
        bool container = kind == Kind::Node || kind == Kind::Layer || kind == Kind::ListView ||
                         kind == Kind::ScrollView;
        // Containers hang from their lower-left corner, others from their middle: a Sprite at
        // [100, 50] is centered there, while a Layer starts there.
        node.setAnchorPoint(f.pair("anchor", container ? Vec2(0, 0) : Vec2(0.5f, 0.5f), -100, 100));
        if (f.has("size") && kind != Kind::Text) {
            Vec2 size = f.pair("size", Vec2(), 0, kMaxCoordinate);
            node.setContentSize(Size(size.x, size.y));
        }
        node.setPosition(f.pair("position", Vec2()));
        // One number scales both axes and a pair scales each; without the key the node keeps its
        // scale.
        if (f.has("scale")) {
            if (f.at("scale").is_number()) {
                auto s = static_cast<float>(f.number("scale", 1, -1000, 1000));
                node.setScale(s);
            } else {
                Vec2 s = f.pair("scale", Vec2(1, 1), -1000, 1000);
                node.setScale(s.x, s.y);
            }
        }
        node.setRotation(static_cast<float>(f.number("rotation", 0)));
        // The 0 to 255 limit keeps the cast from wrapping, so 256 is an error and not 0.
        node.setOpacity(static_cast<std::uint8_t>(f.integer("opacity", 255, 0, 255)));
        node.setCascadeOpacityEnabled(f.boolean("cascadeOpacity", true));
        // Takes three parts only; transparency comes from "opacity".
        Color4B c = f.color("color", Color4B{255, 255, 255, 255}, false);
        node.setColor(Color3B{c.r, c.g, c.b});
        node.setVisible(f.boolean("visible", true));
        node.setLocalZOrder(f.integer("zOrder", 0, -1000000, 1000000));
        node.setTag(f.integer("tag", -1, std::numeric_limits<int>::min() + 1,
                              std::numeric_limits<int>::max()));
        if (isWidgetKind(kind)) {
            auto& widget = static_cast<Widget&>(node);
            // The fallback is the widget's present setting, so each widget class keeps its own
            // default for touch.
            widget.setTouchEnabled(f.boolean("touchEnabled", widget.isTouchEnabled()));
            widget.setSwallowTouches(f.boolean("swallowTouches", true));
        } else if (f.has("touchEnabled") || f.has("swallowTouches")) {
            fail(f.node(),
                 "touch flags apply to widget kinds only (ImageView, Button, Text, "
                 "ListView, ScrollView); use an ImageView for a touchable picture");
        }
        // Read for the ScrollView kind only; the key has no effect on a ListView.
        if (kind == Kind::ScrollView && f.has("innerSize")) {
            Vec2 inner = f.pair("innerSize", Vec2(), 0, kMaxCoordinate);
            static_cast<ScrollView&>(node).setInnerContainerSize(Size(inner.x, inner.y));
        }
    }

    // Adds the children in file order. Each child is complete, with its own subtree, before it is
    // attached.
    void children(Node& node, Kind kind, const Json& object, const Fields& f,
                  const std::string& path, int depth) {
        if (!object.contains("children")) {
            return;
        }
        const Json& list = object["children"];
        if (!list.is_array()) {
            f.bad("children", "an array of nodes");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string childPath = path + "/children[" + std::to_string(i) + "]";
            RefPtr<Node> child = build(list[i], childPath, depth + 1);
            // common() has already set the child's z order; it is passed on because addChild takes
            // it as an argument.
            int z = child->getLocalZOrder();
            if (kind == Kind::ListView) {
                // A ListView takes widgets only, so a Sprite or a plain Node as an item fails the
                // load. The z order plays no part here: items follow the order in the file.
                auto* item = dynamic_cast<Widget*>(child.get());
                if (item == nullptr) {
                    fail(child->getName().empty() ? childPath : child->getName(),
                         "a ListView item must be a widget kind (ImageView, Button, Text, "
                         "ListView, ScrollView)");
                }
                static_cast<ListView&>(node).pushBackCustomItem(item);
            } else if (kind == Kind::ScrollView) {
                // Added through the ScrollView type, just as findChild() looks children up through
                // it.
                static_cast<ScrollView&>(node).addChild(child.get(), z);
            } else {
                node.addChild(child.get(), z);
            }
        }
    }

    std::string file_;
    std::size_t nodes_ = 0;
};

// --- the timeline ------------------------------------------------------------

void collectNames(const Json& object, std::unordered_map<std::string, int>& names, int depth) {
    // Malformed nodes are passed over in silence, since build() reports them when the tree is
    // made. The depth test keeps the recursion within the levels a tree may have.
    if (!object.is_object() || depth > LayoutLoader::kMaxDepth) {
        return;
    }
    if (object.contains("name") && object["name"].is_string()) {
        // A new name starts at 0 and becomes 1; a count of 2 or more marks a name that tracks
        // cannot use.
        ++names[object["name"].get<std::string>()];
    }
    if (object.contains("children") && object["children"].is_array()) {
        for (const Json& child : object["children"]) {
            collectNames(child, names, depth + 1);
        }
    }
}

// --- key values, one reader a property ---

// Reads one key's value `v` into `key`; `kf` names the track in errors.
using KeyReader = void (*)(const Json& v, const Fields& kf, TimelineKey& key);

// Pairs fill value[0] and value[1]; the single-number readers set value[0] alone.
void setPair(TimelineKey& key, Vec2 xy) {
    key.value[0] = xy.x;
    key.value[1] = xy.y;
}

void readPositionKey(const Json& v, const Fields& kf, TimelineKey& key) {
    setPair(key, kf.pairOf(v, "keys", -kMaxCoordinate, kMaxCoordinate));
}

// A scale key is one factor for both axes or a pair.
void readScaleKey(const Json& v, const Fields& kf, TimelineKey& key) {
    if (v.is_number()) {
        auto factor = static_cast<float>(v.get<double>());
        // A key of 1.5 is stored as 1.5, 1.5, the same as [1.5, 1.5].
        setPair(key, Vec2(factor, factor));
    } else {
        readPositionKey(v, kf, key);
    }
}

void readNumberKey(const Json& v, const Fields& kf, double lo, double hi, const char* expected,
                   TimelineKey& key) {
    double d = v.is_number() ? v.get<double>() : std::nan("");
    if (!std::isfinite(d) || d < lo || d > hi) {
        kf.bad("keys", expected);
    }
    key.value[0] = static_cast<float>(d);
}

void readRotationKey(const Json& v, const Fields& kf, TimelineKey& key) {
    readNumberKey(v, kf, -kMaxCoordinate, kMaxCoordinate, "rotation values in degrees", key);
}

void readOpacityKey(const Json& v, const Fields& kf, TimelineKey& key) {
    readNumberKey(v, kf, 0, 255, "opacity values from 0 to 255", key);
}

void readVisibleKey(const Json& v, const Fields& kf, TimelineKey& key) {
    if (!v.is_boolean()) {
        kf.bad("keys", "visible values true or false");
    }
    // Stored as 1 or 0, so that visibility fits the same float array as the other properties.
    key.value[0] = v.get<bool>() ? 1.0f : 0.0f;
}

// One row per property a track can animate: its name in the file, its enum value and the reader
// for its keys.
struct TrackKind {
    const char* name;
    TrackProperty property;
    KeyReader readKey;
};

// A new property needs a row here; the lookup and the error text both follow the table.
constexpr TrackKind kTrackKinds[] = {
    {"position", TrackProperty::Position, readPositionKey},
    {"scale", TrackProperty::Scale, readScaleKey},
    {"rotation", TrackProperty::Rotation, readRotationKey},
    {"opacity", TrackProperty::Opacity, readOpacityKey},
    {"visible", TrackProperty::Visible, readVisibleKey},
};

// "position, scale, ... or visible", for the error on an unknown property.
std::string trackKindList() {
    std::string list;
    constexpr std::size_t count = std::size(kTrackKinds);
    for (std::size_t i = 0; i < count; ++i) {
        // No separator before the first name, " or " before the last and commas between:
        // "position, scale, rotation, opacity or visible".
        list += i == 0 ? "" : (i + 1 == count ? " or " : ", ");
        list += kTrackKinds[i].name;
    }
    return list;
}

// Returns a reference into the constant table, so it stays valid for good. An absent "property"
// arrives as an empty string and fails like any unknown one.
const TrackKind& trackKind(const std::string& property, const std::string& owner) {
    for (const TrackKind& kind : kTrackKinds) {
        if (property == kind.name) {
            return kind;
        }
    }
    fail(owner, "track property \"" + property + "\" is not " + trackKindList());
}

// --- animations and tracks ---

void readAnimations(const Json& doc, const Fields& top, TimelineData& data) {
    // Animations are optional; without them the data simply has no named ranges.
    if (!doc.contains("animations")) {
        return;
    }
    const Json& animations = doc["animations"];
    if (!animations.is_object()) {
        top.bad("animations", "an object of { \"start\", \"end\" } ranges");
    }
    for (const auto& [name, range] : animations.items()) {
        if (!range.is_object()) {
            fail("", "animation \"" + name + "\" must be { \"start\": n, \"end\": n }");
        }
        Fields r(range, "");
        TimelineAnimation a;
        // The fallback of -1 lies outside the allowed range on purpose of the next test: a missing
        // end is reported there, with the animation's name.
        a.start = r.integer("start", -1, 0, static_cast<int>(kMaxFrame));
        a.end = r.integer("end", -1, 0, static_cast<int>(kMaxFrame));
        // Start and end may be equal, which gives a range of one frame; 20 to 10 is refused.
        if (!range.contains("start") || !range.contains("end") || a.end < a.start) {
            fail("", "animation \"" + name + "\" needs whole \"start\" <= \"end\"");
        }
        data.animations[name] = a;
    }
}

// The node a track animates: named, and by exactly one node of the layout.
std::string trackNode(const Fields& tf, const std::unordered_map<std::string, int>& names,
                      const std::string& where) {
    std::string node = tf.string("node", "");
    // Until the track has a usable node name, errors point to its place in the list, such as
    // timeline[3].
    const std::string& owner = node.empty() ? where : node;
    auto named = names.find(node);
    // The empty name is tested on its own, because a node with "name": "" is counted in `names` as
    // well.
    if (node.empty() || named == names.end()) {
        fail(owner, "track of a node that is not in the layout");
    }
    // Two nodes called "star" give a count of 2, and a track for "star" could not tell which one
    // to move.
    if (named->second > 1) {
        fail(owner, "the name is used by " + std::to_string(named->second) +
                        " nodes; an animated node needs a unique name");
    }
    return node;
}

// `keyCount` counts the keys of the whole file, against kMaxKeys.
void readKeys(const Json& keys, const Fields& kf, const TrackKind& kind, TimelineTrack& track,
              std::size_t& keyCount) {
    for (const Json& k : keys) {
        // Counted before the key is read, and carried from track to track by reference, so many
        // short tracks hit the limit just as one long track does.
        if (++keyCount > LayoutLoader::kMaxKeys) {
            fail(kf.node(), "more than " + std::to_string(LayoutLoader::kMaxKeys) + " keys");
        }
        if (!k.is_array() || k.size() != 2 || !k[0].is_number()) {
            kf.bad("keys", "[[frame, value], ...]");
        }
        TimelineKey key;
        // Frames stay doubles, so a key may sit between whole frames, at 10.5 for example.
        key.frame = k[0].get<double>();
        if (!std::isfinite(key.frame) || key.frame < 0 || key.frame > kMaxFrame) {
            kf.bad("keys", "frames from 0 to 1000000");
        }
        // Equal frames are refused too: 0, 10, 10 fails at the third key. Every finished track
        // therefore has its keys sorted, with a single value for a frame.
        if (!track.keys.empty() && key.frame <= track.keys.back().frame) {
            kf.bad("keys", "in strictly rising frame order");
        }
        // The track's kind decides how the value is checked and stored.
        kind.readKey(k[1], kf, key);
        track.keys.push_back(key);
    }
}

// Reads one track in the order its errors need: first the node, whose name labels all later
// messages, then the property, which selects the key reader, then the keys.
TimelineTrack readTrack(const Json& t, const std::string& where,
                        const std::unordered_map<std::string, int>& names, std::size_t& keyCount) {
    if (!t.is_object()) {
        fail(where, "a track must be an object");
    }
    Fields tf(t, where);
    TimelineTrack track;
    track.node = trackNode(tf, names, where);
    const TrackKind& kind = trackKind(tf.string("property", ""), track.node);
    track.property = kind.property;
    // An empty list is refused, so each track that is returned has at least one key.
    if (!t.contains("keys") || !t["keys"].is_array() || t["keys"].empty()) {
        fail(track.node, "a track needs \"keys\": [[frame, value], ...]");
    }
    // A second Fields over the same object, now labelled with the node's name instead of the list
    // position.
    readKeys(t["keys"], Fields(t, track.node), kind, track, keyCount);
    return track;
}

// Reads the frame rate, the named ranges and the tracks. It needs a document that passed
// parseDocument(), since it uses "root" without checking it.
TimelineData readTimeline(const Json& doc, const std::string& file) {
    TimelineData data;
    data.file = file;
    Fields top(doc, "");
    data.frameRate = top.number("frameRate", 60, 0.001, 1000);
    if (data.frameRate <= 0.0) {
        top.bad("frameRate", "a number above 0");
    }
    readAnimations(doc, top, data);
    // A file without tracks is valid and still delivers its frame rate and animations.
    if (!doc.contains("timeline")) {
        return data;
    }
    const Json& tracks = doc["timeline"];
    if (!tracks.is_array()) {
        top.bad("timeline", "an array of tracks");
    }
    std::unordered_map<std::string, int> names;
    // Names are counted over the whole tree before the first track, so a track may refer to any
    // node.
    collectNames(doc["root"], names, 0);
    // Lives outside the loop because the key limit covers all tracks together.
    std::size_t keyCount = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        data.tracks.push_back(
            readTrack(tracks[i], "timeline[" + std::to_string(i) + "]", names, keyCount));
    }
    return data;
}

// Runs `body` and turns any failure into one log line and `fallback`.
template <typename Body>
auto guarded(const std::string& file, Body body) -> decltype(body()) {
    // LayoutError is not a std::exception and needs its own handler. bad_alloc is one, so it has
    // to be caught before the general case. The last handler also takes what the JSON library
    // throws.
    try {
        return body();
    } catch (const LayoutError& e) {
        report(file, e);
    } catch (const std::bad_alloc&) {
        log("layout \"%s\": out of memory", file.c_str());
    } catch (const std::exception& e) {
        log("layout \"%s\": %s", file.c_str(), e.what());
    }
    // Reached only after a caught failure; `body` must return a pointer type for this to compile.
    return nullptr;
}

}  // namespace

// Builds from text in memory; `fileName` only labels messages and the timeline data, and no layout
// file is opened.
Node* LayoutLoader::createNodeFromText(const std::string& text, const std::string& fileName) {
    return guarded(fileName, [&]() -> Node* {
        Json doc = parseDocument(text);
        readTimeline(doc, fileName);  // a broken timeline breaks the file for both
        TreeBuilder builder(fileName);
        RefPtr<Node> root = builder.build(doc["root"], "root", 0);
        // The RefPtr gives up its reference when the lambda ends. This extra one is handed to the
        // autorelease pool, so the tree lives on until the caller has had a chance to retain it.
        root->retain();
        return autoreleased(root.get());
    });
}

// Builds no nodes, so kinds and node properties go unchecked here; only the names in the tree are
// read, to match the tracks.
Timeline* LayoutLoader::createTimelineFromText(const std::string& text,
                                               const std::string& fileName) {
    return guarded(fileName, [&]() -> Timeline* {
        Json doc = parseDocument(text);
        return Timeline::create(readTimeline(doc, fileName));
    });
}

Node* LayoutLoader::createNode(const std::string& fileName) {
    std::string text;
    // readText() has logged the reason already.
    if (!readText(fileName, text)) {
        return nullptr;
    }
    return createNodeFromText(text, fileName);
}

Timeline* LayoutLoader::createTimeline(const std::string& fileName) {
    std::string text;
    if (!readText(fileName, text)) {
        return nullptr;
    }
    return createTimelineFromText(text, fileName);
}

// Looks up a child by name and logs a miss, so callers get null with the reason in the log.
Node* LayoutLoader::findChild(Node* parent, const std::string& name) {
    if (parent == nullptr) {
        log("layout: no parent to look up \"%s\" in", name.c_str());
        return nullptr;
    }
    Node* found = nullptr;
    // Also catches a ListView, which is a ScrollView.
    if (auto* view = dynamic_cast<ScrollView*>(parent)) {
        found = view->getChildByName(name);
    } else {
        found = parent->getChildByName(name);
    }
    if (found == nullptr) {
        log("layout: no node \"%s\" under \"%s\"", name.c_str(), parent->getName().c_str());
    }
    return found;
}

// Goes down two steps. If the first finds nothing, that miss is logged and the second is not
// tried, so one failure gives one line.
Node* LayoutLoader::findChild(Node* root, const std::string& parentName, const std::string& name) {
    Node* parent = findChild(root, parentName);
    return parent != nullptr ? findChild(parent, name) : nullptr;
}

// Tests derived classes before their bases: a ListView would answer to ScrollView if that came
// first. Null fails every cast and, like a class not listed here, comes out as "Node".
const char* LayoutLoader::kindOf(const Node* node) {
    if (dynamic_cast<const ListView*>(node) != nullptr) {
        return "ListView";
    }
    if (dynamic_cast<const ScrollView*>(node) != nullptr) {
        return "ScrollView";
    }
    if (dynamic_cast<const Button*>(node) != nullptr) {
        return "Button";
    }
    if (dynamic_cast<const Text*>(node) != nullptr) {
        return "Text";
    }
    if (dynamic_cast<const ImageView*>(node) != nullptr) {
        return "ImageView";
    }
    if (dynamic_cast<const Sprite*>(node) != nullptr) {
        return "Sprite";
    }
    if (dynamic_cast<const Layer*>(node) != nullptr) {
        return "Layer";
    }
    return "Node";
}

// Reports a node that was found but has another type than the caller wanted. `parent` is
// dereferenced and must not be null.
void LayoutLoader::logWrongKind(Node* parent, const std::string& name, const Node* node,
                                const char* expected) {
    log("layout: node \"%s\" under \"%s\" is a %s, not a %s", name.c_str(),
        parent->getName().c_str(), kindOf(node), expected);
}

}  // namespace engine
