// The lobby's match-success overlay: what setupMatchUserInfos fills in, and
// the default heads coming back when it hides.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MatchFixture.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/RefPtr.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"
#include "match/MatchSuccessLayer.h"
#include "services/QYImageView.h"
#include "tests/support/NodeSearch.h"

namespace {

// Puts the match-success overlay into a running scene, feeds it two player records with a test
// double answering its HTTP requests, and reads back the name texts and head pictures that result.
// The fixture builds everything anew for each test and looks up both head views once, while the
// overlay is still hidden. The tests pass the records to setupMatchUserInfos and tell pictures
// apart by texture key: the URL for a downloaded head, the resource path for the default one.
constexpr const char* kDefaultHead = "images/msl_definedHead_pps.png";
constexpr const char* kSelfHead = "http://heads.test/self.png";
constexpr const char* kOpponentHead = "http://heads.test/opponent.png";

using mivo::test::findNamed;

// Depth-first search that tries the node itself before its children, so the first image view in
// tree order wins. Null means the whole subtree has none; the node passed in must not be null.
QYImageView* headUnder(engine::Node* node) {
    if (auto* head = dynamic_cast<QYImageView*>(node)) {
        return head;
    }
    for (engine::Node* child : node->getChildren()) {
        if (QYImageView* head = headUnder(child)) {
            return head;
        }
    }
    return nullptr;
}

// A head without a texture reads as an empty key, which matches none of the expected keys, so the
// check fails instead of crashing.
std::string keyOf(const QYImageView* head) {
    return head->getTexture() != nullptr ? head->getTexture()->getKey() : "";
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty string, which the caller has to check.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MatchSuccessLayerTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        engine::Scene* scene = engine::Scene::create();
        run(scene);
        layer = MatchSuccessLayer::create();
        ASSERT_NE(layer, nullptr);
        layer->setVisible(false);
        scene->addChild(layer, 10);
        // The fixture keeps its own reference to both records, so the raw pointers handed out with
        // get() stay valid for the whole test.
        self = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
        opponent = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
        self->setName("me");
        self->setHeadUrl(kSelfHead);
        opponent->setName("them");
        opponent->setHeadUrl(kOpponentHead);
        heads[0] = headUnder(findNamed(layer, "n_headNode_1"));
        heads[1] = headUnder(findNamed(layer, "n_headNode_2"));
        ASSERT_NE(heads[0], nullptr);
        ASSERT_NE(heads[1], nullptr);
    }
    // Side 1 reads the first text, any other value the second. The "<missing>" result keeps an
    // absent text node apart from an empty name.
    std::string name(int side) {
        auto* text =
            dynamic_cast<engine::Text*>(findNamed(layer, side == 1 ? "txt_name_1" : "txt_name_2"));
        return text != nullptr ? text->getString() : "<missing>";
    }

    MatchSuccessLayer* layer = nullptr;
    engine::RefPtr<QYUserInfoModel> self;
    engine::RefPtr<QYUserInfoModel> opponent;
    QYImageView* heads[2] = {nullptr, nullptr};
};

// The longest name a player record keeps (64 bytes: 21 wide characters) stays
// in its slot on the name background, ellipsised, instead of running over the
// other side's.
TEST_F(MatchSuccessLayerTest, ALongNameStaysInItsSlot) {
    std::string longest;
    // Each character takes 3 bytes in UTF-8. The last one is added at 60 bytes, giving 63; another
    // would need 66, so the loop stops with 21 whole characters and none cut in half.
    while (longest.size() + 3 <= 64) {
        longest += "\xe5\x90\x8d";  // 名
    }
    self->setName(longest.c_str());
    opponent->setName(longest.c_str());
    layer->setupMatchUserInfos(self.get(), opponent.get());
    for (const char* slot : {"s_nameBg1", "s_nameBg2"}) {
        SCOPED_TRACE(slot);
        engine::Node* background = findNamed(layer, slot);
        auto* text = dynamic_cast<engine::Text*>(
            findNamed(layer, slot == std::string("s_nameBg1") ? "txt_name_1" : "txt_name_2"));
        ASSERT_NE(background, nullptr);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->getTexture(), nullptr);
        EXPECT_LE(static_cast<float>(text->getTexture()->getPixelsWide()),
                  background->getContentSize().width);
    }
}

TEST_F(MatchSuccessLayerTest, FillsBothSidesAndHidingPutsTheDefaultHeadsBack) {
    // The default picture's bytes also serve as both downloads, so only the key can show that a
    // head was replaced.
    const std::string picture = fileBytes(std::string(MIVO_RESOURCE_ROOT) + "/" + kDefaultHead);
    ASSERT_FALSE(picture.empty());
    // Both answers are a real picture of their own, so each head leaves the
    // default before the overlay hides.
    http->setAnswer(kSelfHead, engine::HttpTestDouble::Answer::reply(200, picture, 0.1));
    http->setAnswer(kOpponentHead, engine::HttpTestDouble::Answer::reply(200, picture, 0.1));
    layer->setupMatchUserInfos(self.get(), opponent.get());
    EXPECT_EQ(name(1), "me");
    EXPECT_EQ(name(2), "them");
    // No time has passed yet: the requests go out from setupMatchUserInfos itself, before the
    // overlay is shown.
    EXPECT_EQ(http->requestCount(kSelfHead), 1u);
    EXPECT_EQ(http->requestCount(kOpponentHead), 1u);

    layer->showLayerWithMatchSuccess(nullptr);
    // The answers are due after 0.1 s, so 0.2 s covers both.
    advance(0.2);
    EXPECT_EQ(keyOf(heads[0]), kSelfHead);
    EXPECT_EQ(keyOf(heads[1]), kOpponentHead);

    layer->setVisible(false);
    EXPECT_EQ(keyOf(heads[0]), kDefaultHead);
    EXPECT_EQ(keyOf(heads[1]), kDefaultHead);
}

TEST_F(MatchSuccessLayerTest, AMissingRecordChangesNothing) {
    layer->setupMatchUserInfos(self.get(), opponent.get());
    ASSERT_EQ(name(1), "me");
    auto other = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
    other->setName("other");
    other->setHeadUrl("http://heads.test/other.png");
    logs.clear();
    // The complete record is tried once on each side. An overlay that filled the side it could
    // would show "other" or request its head. The casts give both pairs the same type, which the
    // braced list needs.
    for (auto [first, second] : {std::pair{other.get(), static_cast<QYUserInfoModel*>(nullptr)},
                                 std::pair{static_cast<QYUserInfoModel*>(nullptr), other.get()}}) {
        layer->setupMatchUserInfos(first, second);
    }
    EXPECT_EQ(name(1), "me");
    EXPECT_EQ(name(2), "them");
    EXPECT_EQ(http->requestCount("http://heads.test/other.png"), 0u);
    EXPECT_EQ(logs.lines().size(), 2u);
    EXPECT_TRUE(logs.contains("MatchSuccessLayer: setupMatchUserInfos needs both players"));
}

}  // namespace
