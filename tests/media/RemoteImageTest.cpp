// Remote pictures: QYImageView, QYWebImageUtil and the masked head, with
// the HTTP test double answering on the manual clock.

#include <cstdint>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "engine/scene/ClippingNode.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"
#include "services/QYWebImageUtil.h"

namespace mediatest {
namespace {

using Answer = engine::HttpTestDouble::Answer;

constexpr const char* kDefault = "images/definedHead.png";  // 76 × 76
constexpr const char* kLoading = "images/qy_webimage_loading.png";
constexpr const char* kUrlA = "http://127.0.0.1:8080/head/1.png";
constexpr const char* kUrlB = "https://127.0.0.1:8443/head/2.png";

// Returns the file as a string because the HTTP answers below take their body as one; zero bytes
// in a PNG survive the copy. A failed read marks the test as failed but does not stop it, so the
// body is then whatever was read.
std::string fileBytes(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(engine::FileUtils::getInstance().readFile(name, bytes), engine::FileError::None);
    return std::string(bytes.begin(), bytes.end());
}

// Uses picture files from the resources as HTTP bodies, so the whole way from request to decoded
// texture runs on real PNG data.
class RemoteImageTest : public MediaFixture {
  protected:
    void SetUp() override {
        MediaFixture::SetUp();
        headA = fileBytes("images/icon_normal_1.png");  // 90 × 90
        headB = fileBytes("images/icon_normal_2.png");
    }

    /// A view in the scene, the way the screens hold one.
    QYImageView* view() {
        // The scene holds the view once it is added, and tests keep only a plain pointer. After
        // removeFromParent() that pointer must not be used again.
        QYImageView* v = QYImageView::create(kDefault);
        v->setPosition(360, 640);
        scene()->addChild(v);
        return v;
    }
    // Tells pictures apart by texture key: the file name for a local picture, the address for a
    // downloaded one, and an empty string when there is no texture.
    static std::string shown(const QYImageView* v) {
        return v->getTexture() != nullptr ? v->getTexture()->getKey() : std::string();
    }
    engine::TextureCache& cache() { return engine::TextureCache::getInstance(); }

    std::string headA;
    std::string headB;
};

TEST_F(RemoteImageTest, OnlyPictureAddressesAreAccepted) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // The cases fit a rule of two parts: a lower-case "http" at the very start, and at least seven
    // characters. "http:/" has six and is refused, while "httpxyz" has seven and passes although
    // it is no usable address.
    for (const Case& c :
         {Case{"", false}, Case{"nopic", false}, Case{"http:/", false},
          Case{"ftp://host/a.png", false}, Case{"file:///etc/passwd", false},
          Case{" http://a.b/c.png", false}, Case{"HTTP://a.b/c.png", false}, Case{"http://", true},
          Case{"httpxyz", true}, Case{kUrlA, true}, Case{kUrlB, true}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QYWebImageUtil::isAcceptedUrl(c.url), c.accepted);
    }
}

TEST_F(RemoteImageTest, AnAddressNotAcceptedShowsTheDefaultWithoutARequest) {
    for (const char* url : {"", "nopic", "http:/", "ftp://host/a.png", "data:image/png"}) {
        SCOPED_TRACE(url);
        QYImageView* v = view();
        // The view was created with the default, so another picture is put on it first. Finding
        // the default afterwards then proves that the refused address set it.
        v->loadTexture("images/icon_normal_3.png");
        v->loadWebImageTextureWithLoad(url, kLoading, kDefault);
        EXPECT_EQ(shown(v), kDefault);
        EXPECT_EQ(v->getSpinner(), nullptr);
        EXPECT_TRUE(v->getCurrentUrl().empty());
        EXPECT_EQ(engine::HttpClient::getInstance().pendingCount(), 0u);
        v->removeFromParent();
    }
    // Covers the whole loop, including a request that was sent and already finished, which the
    // pending count would miss.
    EXPECT_TRUE(http->requestedUrls().empty());
}

TEST_F(RemoteImageTest, ASevenCharacterHttpAddressIsRequested) {
    QYImageView* v = view();
    // No answer was set for this address. It passes the address check by its length, is sent, and
    // then ends as a failed request.
    v->loadWebImageTexture("http://", kDefault);
    EXPECT_EQ(http->requestCount("http://"), 1u);
    frame();
    EXPECT_EQ(shown(v), kDefault);
    EXPECT_TRUE(logs.contains("加载图片失败"));
}

TEST_F(RemoteImageTest, ADownloadedHeadIsCachedAndShownAtTheDefaultsSize) {
    http->setAnswer(kUrlA, Answer::reply(200, headA, 0.5));
    QYImageView* v = view();
    // Lets the view keep its own size instead of taking that of each new texture. The 76 × 76
    // checks below rely on it, as the downloaded texture is 90 × 90.
    v->ignoreContentAdaptWithSize(false);
    v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
    EXPECT_EQ(shown(v), kDefault);  // until the answer
    ASSERT_NE(v->getSpinner(), nullptr);
    // The answer is due after 0.5 seconds on the manual clock, so until this step the view must
    // still show the default and the spinner.
    advance(0.5);
    EXPECT_EQ(shown(v), kUrlA);
    EXPECT_EQ(v->getContentSize(), engine::Size(76, 76));
    // The texture keeps its 90 pixels; only the view is 76 wide. The picture is fitted when drawn,
    // not resampled to the view.
    EXPECT_EQ(v->getTexture()->getPixelsWide(), 90u);
    EXPECT_NE(cache().getTextureForKey(kUrlA), nullptr);
    EXPECT_EQ(v->getSpinner(), nullptr);
    EXPECT_TRUE(logs.contains(std::string("请求图片回调回来---  ") + kUrlA));
    EXPECT_TRUE(logs.contains("图片有数据"));
    frame();
    std::optional<engine::DrawnPicture> p = renderer().findVisible(kUrlA);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->bounds.size, engine::Size(76, 76));

    // A second view of the same head: from the cache, at once, no request.
    QYImageView* again = view();
    again->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
    EXPECT_EQ(shown(again), kUrlA);
    EXPECT_EQ(again->getSpinner(), nullptr);
    EXPECT_EQ(http->requestCount(kUrlA), 1u);
}

// A head is never shown larger than 256 × 256, so a bigger picture is kept at
// that size, not at the size it was sent in.
TEST_F(RemoteImageTest, AHeadLargerThanTwoHundredFiftySixIsKeptScaledDown) {
    struct Case {
        const char* file;
        std::uint32_t width, height;  // kept
    };
    // The longer side is brought to 256 and the other follows in proportion: 1280 to 256 is a
    // factor of 0.2, so 720 becomes 144; 348 to 256 turns 22 into 16.2, kept as 16.
    const std::vector<Case> cases = {
        {"images/sg_bg.png", 144, 256},         // 720 × 1280
        {"images/gol_progress1.png", 256, 16},  // 348 × 22
        {"images/icon_normal_1.png", 90, 90},   // fits: as sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // All cases use the same address, so a texture left from the case before would be shown
        // without a new download.
        cache().removeAllTextures();
        http->setAnswer(kUrlA, Answer::reply(200, fileBytes(c.file)));
        QYImageView* v = view();
        v->ignoreContentAdaptWithSize(false);
        v->loadWebImageTexture(kUrlA, kDefault);
        frame();
        ASSERT_EQ(shown(v), kUrlA);
        const engine::Texture* kept = cache().getTextureForKey(kUrlA);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getPixelsWide(), c.width);
        EXPECT_EQ(kept->getPixelsHigh(), c.height);
        // Four bytes per pixel of the kept size: 144 × 256 × 4 is 147456 bytes, or 144 KiB, where
        // the picture as sent would need 3600 KiB. This shows that the large pixel buffer is not
        // held on to.
        EXPECT_EQ(kept->getPixels().size(), std::size_t{c.width} * c.height * 4);
        EXPECT_EQ(v->getContentSize(), engine::Size(76, 76));  // shown at the default's size
        std::printf("%s kept as %u x %u (%zu KiB)\n", c.file, kept->getPixelsWide(),
                    kept->getPixelsHigh(), kept->getPixels().size() / 1024);
        v->removeFromParent();
    }
}

TEST_F(RemoteImageTest, EveryFailureFallsBackToTheDefault) {
    struct Case {
        const char* name;
        Answer answer;
        const char* logLine;
    };
    // The head is complete and the zeros come after it, so the picture data itself is whole. What
    // makes this body fail is its length.
    std::string oversized = headA + std::string(4096, '\0');
    // The log line separates two kinds of failure: the request itself failed (status, connection,
    // size), or it came back with 200 but the body gave no picture.
    const std::vector<Case> cases = {
        {"not found", Answer::reply(404, headA), "加载图片失败"},
        {"refused", Answer::failure("connection refused"), "加载图片失败"},
        {"html instead of a picture", Answer::reply(200, "<html>no</html>"), "图片没数据"},
        {"empty body", Answer::reply(200, ""), "图片没数据"},
        {"truncated png", Answer::reply(200, headA.substr(0, headA.size() / 2)), "图片没数据"},
        {"body over the download limit", Answer::reply(200, oversized), "加载图片失败"},
    };
    // Leaves room for the whole head but not for the head with 4096 bytes added, so the other
    // cases stay below the limit and fail for their own reason.
    http->setMaxBodyBytes(headA.size() + 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        cache().removeAllTextures();
        http->setAnswer(kUrlA, c.answer);
        QYImageView* v = view();
        v->loadTexture("images/icon_normal_5.png");  // something other than the default
        v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
        frame();
        EXPECT_EQ(shown(v), kDefault);
        EXPECT_EQ(v->getSpinner(), nullptr);
        // A failed address must leave no entry, or the next view asking for it would be served
        // from the cache instead of trying again.
        EXPECT_EQ(cache().getTextureForKey(kUrlA), nullptr);
        EXPECT_TRUE(logs.contains(c.logLine));
        v->removeFromParent();
    }
}

TEST_F(RemoteImageTest, APictureBeyondTheImageLimitsIsRefused) {
    engine::ImageLimits small;
    small.maxWidth = 80;  // the 76 × 76 default fits, the 90 × 90 head does not
    small.maxHeight = 80;
    // These limits refuse a picture outright. They differ from the 256 bound above, where a larger
    // picture is accepted and scaled down.
    cache().setLimits(small);
    http->setAnswer(kUrlA, Answer::reply(200, headA));  // 90 × 90
    QYImageView* v = view();
    v->loadWebImageTexture(kUrlA, kDefault);
    frame();
    EXPECT_EQ(shown(v), kDefault);
    EXPECT_EQ(cache().getTextureForKey(kUrlA), nullptr);
    EXPECT_TRUE(logs.contains("图片没数据"));

    // Starts as true so that the check below passes only if the callback ran and reported false.
    bool answer = true;
    QYWebImageUtil::loadWebImageTexture(kUrlA, [&](bool ok) { answer = ok; });
    frame();
    EXPECT_FALSE(answer);
}

TEST_F(RemoteImageTest, TheLastAddressAskedForWinsWhateverOrderTheAnswersComeIn) {
    // With A slower, B is shown at 0.1 and A's answer at 0.5 must not replace it. With A faster, A
    // arrives first and must be passed over while the view goes on waiting for B.
    for (bool firstIsSlower : {true, false}) {
        SCOPED_TRACE(firstIsSlower);
        cache().removeAllTextures();
        http->setAnswer(kUrlA, Answer::reply(200, headA, firstIsSlower ? 0.5 : 0.1));
        http->setAnswer(kUrlB, Answer::reply(200, headB, firstIsSlower ? 0.1 : 0.5));
        QYImageView* v = view();
        v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
        engine::Sprite* first = v->getSpinner();
        ASSERT_NE(first, nullptr);
        // Keeps the first spinner alive after the view drops it, so the checks below read a live
        // object. It also stops a new spinner from getting the same address, which would spoil the
        // comparison of the two.
        engine::RefPtr<engine::Sprite> keep(first);
        v->loadWebImageTextureWithLoad(kUrlB, kLoading, kDefault);
        EXPECT_FALSE(first->isVisible());
        EXPECT_EQ(first->getParent(), nullptr);
        // A replaced spinner has to be stopped as well as detached, since its turning has no end
        // of its own.
        EXPECT_EQ(first->getNumberOfRunningActions(), 0u);
        ASSERT_NE(v->getSpinner(), nullptr);
        EXPECT_NE(v->getSpinner(), first);

        advance(0.1);
        // The spinner waits for the wanted picture only.
        EXPECT_EQ(v->getSpinner() == nullptr, firstIsSlower);
        advance(0.4);
        EXPECT_EQ(shown(v), kUrlB);
        EXPECT_EQ(v->getSpinner(), nullptr);
        EXPECT_NE(cache().getTextureForKey(kUrlA), nullptr);  // still cached
        v->removeFromParent();
    }
}

TEST_F(RemoteImageTest, ALateFailureOfAnOldAddressDoesNotCoverTheCurrentPicture) {
    // The failure comes 0.4 seconds after B's picture. Falling back to the default without
    // comparing addresses would wipe out the right picture.
    http->setAnswer(kUrlA, Answer::reply(500, "", 0.5));
    http->setAnswer(kUrlB, Answer::reply(200, headB, 0.1));
    QYImageView* v = view();
    v->loadWebImageTexture(kUrlA, kDefault);
    v->loadWebImageTexture(kUrlB, kDefault);
    advance(0.6);
    EXPECT_EQ(shown(v), kUrlB);
}

TEST_F(RemoteImageTest, AHeadClearedWhileItLoadsStaysTheDefault) {
    http->setAnswer(kUrlA, Answer::reply(200, headA, 0.3));
    QYImageView* v = view();
    v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
    // A refused address sends nothing, but it still replaces the wanted one. The answer for A at
    // 0.3 seconds therefore finds no view waiting for it and only fills the cache.
    v->loadWebImageTextureWithLoad("nopic", kLoading, kDefault);
    EXPECT_EQ(v->getSpinner(), nullptr);
    advance(0.4);
    EXPECT_EQ(shown(v), kDefault);
    EXPECT_NE(cache().getTextureForKey(kUrlA), nullptr);
}

TEST_F(RemoteImageTest, TheSpinnerTurnsHalfARoundEveryHalfSecondInTheMiddle) {
    // An answer that never comes keeps the spinner up for as long as the test needs it.
    http->setAnswer(kUrlA, Answer::silence());
    QYImageView* v = view();
    v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
    engine::Sprite* spinner = v->getSpinner();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->getParent(), v);
    EXPECT_TRUE(spinner->isVisible());
    // Half of the default's 76 × 76, in the view's own coordinates.
    EXPECT_EQ(spinner->getPosition(), engine::Vec2(38, 38));
    advance(0.25);
    // 180 degrees in 0.5 seconds gives 90 after 0.25. At one second in all the angle reads 360, so
    // it adds up over the half turns and is not wrapped back to 0.
    EXPECT_NEAR(spinner->getRotation(), 90.0f, 1e-3);
    advance(0.75);
    EXPECT_NEAR(spinner->getRotation(), 360.0f, 1e-3);
    frame();
    EXPECT_TRUE(renderer().isVisible(kLoading));
}

TEST_F(RemoteImageTest, AnAnswerForAViewThatIsGoneNeverReachesIt) {
    http->setAnswer(kUrlA, Answer::reply(200, headA, 0.5));
    {
        QYImageView* v = view();
        v->loadWebImageTextureWithLoad(kUrlA, kLoading, kDefault);
        frame();
        // The scene had the only hold on the view, so this destroys it at once, as the log line
        // shows. The request is not cancelled with it and stays pending.
        v->removeFromParent();  // its screen went away
    }
    EXPECT_TRUE(logs.contains("~QYImageView()"));
    EXPECT_EQ(engine::HttpClient::getInstance().pendingCount(), 1u);
    advance(0.6);  // under ASan a call into the dead view would be reported here
    EXPECT_EQ(engine::HttpClient::getInstance().pendingCount(), 0u);
    EXPECT_NE(cache().getTextureForKey(kUrlA), nullptr);  // the picture still landed
}

TEST_F(RemoteImageTest, WebImageUtilAnswersExactlyOncePerCall) {
    http->setAnswer(kUrlA, Answer::reply(200, headA, 0.2));
    http->setAnswer(kUrlB, Answer::reply(404, "", 0.2));
    struct Case {
        std::string url;
        bool expected;
        bool answersAtOnce;
    };
    // One slot per case, so the size must match the list below. The callbacks write into these
    // vectors later, which is why they live outside the loop.
    std::vector<int> counts(4, 0);
    std::vector<bool> results(4, false);
    const std::vector<Case> cases = {{"nopic", false, true},
                                     {kUrlA, true, false},
                                     {kUrlB, false, false},
                                     {"httpxyz", false, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is captured by value because most answers arrive after the loop has ended,
        // when a reference to it would no longer be valid.
        QYWebImageUtil::loadWebImageTexture(cases[i].url, [&, i](bool ok) {
            ++counts[i];
            results[i] = ok;
        });
        // A refused address is answered inside the call itself. The accepted ones must not have
        // answered yet, as the clock has not moved.
        EXPECT_EQ(counts[i], cases[i].answersAtOnce ? 1 : 0) << cases[i].url;
    }
    advance(1.0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(counts[i], 1);
        EXPECT_EQ(results[i], cases[i].expected);
    }
    EXPECT_TRUE(logs.contains("图片有数据"));

    // Cached now: answered at once, nothing sent.
    int cachedCalls = 0;
    // Adds 1 for success and 100 for failure, so the sum is 1 only after exactly one successful
    // answer; two successes would give 2.
    QYWebImageUtil::loadWebImageTexture(kUrlA, [&](bool ok) { cachedCalls += ok ? 1 : 100; });
    EXPECT_EQ(cachedCalls, 1);
    EXPECT_EQ(http->requestCount(kUrlA), 1u);
}

TEST_F(RemoteImageTest, PrefetchFillsTheCacheOnceAndFailsSilently) {
    http->setAnswer(kUrlA, Answer::reply(200, headA));
    http->setAnswer(kUrlB, Answer::reply(200, "not a picture"));
    QYWebImageUtil::addWebImageToCache("nopic");
    QYWebImageUtil::addWebImageToCache(kUrlA);
    QYWebImageUtil::addWebImageToCache(kUrlB);
    frame();
    EXPECT_TRUE(logs.contains(std::string("addWebImageToCache 请求图片回调回来---  ") + kUrlA));
    EXPECT_NE(cache().getTextureForKey(kUrlA), nullptr);
    EXPECT_EQ(cache().getTextureForKey(kUrlB), nullptr);
    // Three calls but two requests: "nopic" is dropped before sending. The answer for B arrives
    // with 200, yet its body is no picture, so nothing is cached for it.
    EXPECT_EQ(http->requestedUrls().size(), 2u);

    logs.clear();
    QYWebImageUtil::addWebImageToCache(kUrlA);
    EXPECT_TRUE(logs.contains("texture2D 已经存在了"));
    EXPECT_EQ(http->requestCount(kUrlA), 1u);
    EXPECT_EQ(engine::HttpClient::getInstance().pendingCount(), 0u);
}

// Takes over the answers, cache access and picture bodies of the remote tests, because a masked
// head is a QYImageView that downloads in the same way.
class MaskedHeadTest : public RemoteImageTest {};

TEST_F(MaskedHeadTest, TheHeadIsClippedByTheStencilUnderItsFrame) {
    engine::Node* anchor = engine::Node::create();
    anchor->setPosition(200, 900);
    scene()->addChild(anchor);
    QYImageView* head = QYMaskedHead::build(
        anchor, {"images/head_mask.png", "images/definedHead.png", "images/head_kuang.png"});
    ASSERT_NE(head, nullptr);

    // The head is not a direct child of the anchor: it sits inside the clipping node, and the
    // frame is the clip's sibling so that it is not cut by the stencil.
    ASSERT_EQ(anchor->getChildrenCount(), 2u);
    auto* clip = dynamic_cast<engine::ClippingNode*>(anchor->getChildren()[0]);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->isInverted());
    // Not inverted, so the head shows where the stencil's alpha is above 0.8 and is cut away
    // elsewhere, including the stencil's soft edge.
    EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 0.8f);
    ASSERT_NE(clip->getStencil(), nullptr);
    EXPECT_EQ(clip->getContentSize(), engine::Size(76, 76));
    EXPECT_EQ(clip->getStencil()->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
    // Stencil and head are both anchored at their middle, so they cover each other around the
    // anchor node's own position, (200, 900) here.
    EXPECT_EQ(clip->getStencil()->getPosition(), engine::Vec2(0, 0));
    EXPECT_EQ(head->getParent(), clip);
    EXPECT_EQ(head->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
    EXPECT_FALSE(head->isIgnoreContentAdaptWithSize());

    auto* frameView = dynamic_cast<engine::ImageView*>(anchor->getChildren()[1]);
    ASSERT_NE(frameView, nullptr);
    EXPECT_EQ(frameView->getLocalZOrder(), 2);
    EXPECT_EQ(frameView->getTexture()->getKey(), "images/head_kuang.png");
    EXPECT_EQ(frameView->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));

    // A bigger downloaded head keeps the default's size, inside the clip.
    http->setAnswer(kUrlA, Answer::reply(200, headA));
    head->loadWebImageTexture(kUrlA, "images/definedHead.png");
    frame();
    // The first frame takes in the answer; the second makes sure that the new picture has been
    // drawn as well.
    frame();
    std::optional<engine::DrawnPicture> drawnHead = renderer().findVisible(kUrlA);
    ASSERT_TRUE(drawnHead.has_value());
    EXPECT_EQ(drawnHead->centre, engine::Vec2(200, 900));
    EXPECT_EQ(drawnHead->bounds.size, engine::Size(76, 76));
    EXPECT_EQ(drawnHead->clipDepth, 1);
    std::optional<engine::DrawnPicture> drawnFrame =
        renderer().findVisible("images/head_kuang.png");
    ASSERT_TRUE(drawnFrame.has_value());
    EXPECT_GT(drawnFrame->order, drawnHead->order);
    // Depth 0 means drawn outside any clip, against 1 for the head.
    EXPECT_EQ(drawnFrame->clipDepth, 0);
}

TEST_F(MaskedHeadTest, TheFriendsRowTakesASpriteFrameAndMissingPicturesDoNotStopIt) {
    engine::Node* anchor = engine::Node::create();
    scene()->addChild(anchor);
    QYImageView* head =
        QYMaskedHead::build(anchor,
                            {"images/afll_cell_headMask.png", "images/afll_cell_headImage.png",
                             "images/afll_cell_headKuang.png"},
                            QYMaskedHead::FrameKind::Sprite);
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(anchor->getChildrenCount(), 2u);
    auto* frameSprite = dynamic_cast<engine::Sprite*>(anchor->getChildren()[1]);
    ASSERT_NE(frameSprite, nullptr);
    EXPECT_EQ(frameSprite->getLocalZOrder(), 2);

    // Without a node to build under there is no head to return. Missing pictures, by contrast,
    // still give one, as the next case shows.
    EXPECT_EQ(QYMaskedHead::build(nullptr, {"a", "b", "c"}), nullptr);

    engine::Node* other = engine::Node::create();
    scene()->addChild(other);
    // Neither the stencil nor the frame exists here. The head is still built and its default
    // picture is drawn.
    QYImageView* square =
        QYMaskedHead::build(other, {"images/no_such_mask.png", kDefault, "images/no_frame.png"});
    ASSERT_NE(square, nullptr);
    EXPECT_TRUE(logs.contains("QYMaskedHead: stencil images/no_such_mask.png is missing"));
    frame();
    EXPECT_TRUE(renderer().isVisible(kDefault));
}

}  // namespace
}  // namespace mediatest
