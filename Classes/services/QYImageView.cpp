/*
 * Loads web pictures into an image view while guarding against late answers. load() clears the old
 * spinner, records the URL, tries the cache and only then starts a download; the answer goes into
 * the cache first and reaches finishRequest only if the view still exists. Two checks apply there:
 * the URL decides whether the picture is shown, and the request number decides whether the spinner
 * goes.
 */
#include "services/QYImageView.h"

#include "engine/actions/Interval.h"
#include "engine/actions/RepeatForever.h"
#include "engine/core/Log.h"
#include "engine/image/TextureCache.h"
#include "engine/net/HttpClient.h"
#include "services/QYWebImageUtil.h"

namespace {

constexpr float kSpinSeconds = 0.5f;  // half a turn each
constexpr float kSpinDegrees = 180.0f;

}  // namespace

QYImageView::QYImageView() = default;

QYImageView::~QYImageView() {
    engine::log("~QYImageView()");
}

QYImageView* QYImageView::create(const std::string& defaultPicture) {
    // A new view already holds one reference, which release() gives up when init() fails;
    // otherwise autorelease() hands it to the pool, so a caller must add or retain the view to
    // keep it.
    auto* view = new QYImageView();
    if (!view->init()) {
        view->release();
        return nullptr;
    }
    view->loadTexture(defaultPicture);
    view->autorelease();
    return view;
}

void QYImageView::loadWebImageTexture(const std::string& url, const std::string& defaultPicture) {
    load(url, nullptr, defaultPicture);
}

void QYImageView::loadWebImageTextureWithLoad(const std::string& url,
                                              const std::string& loadingPicture,
                                              const std::string& defaultPicture) {
    load(url, &loadingPicture, defaultPicture);
}

void QYImageView::load(const std::string& url, const std::string* loadingPicture,
                       const std::string& defaultPicture) {
    // Whatever this call shows supersedes the picture an earlier spinner
    // was waiting for.
    removeSpinner();
    if (!QYWebImageUtil::isAcceptedUrl(url)) {
        // Also forget the earlier URL, so its late answer does not cover
        // the default shown now.
        currentUrl_.clear();
        showDefault(defaultPicture);
        return;
    }
    // Set before the cache is tried, so that even a cache hit makes the answers for earlier URLs
    // out of date.
    currentUrl_ = url;
    if (loadTextureFromCache(url)) {
        return;
    }
    // Tells apart two downloads of the same URL. After loads of A (1), B (2) and A again (3),
    // answer 1 may already show A's picture, but the spinner of request 3 stays until answer 3.
    const std::uint64_t request = ++lastRequest_;
    if (loadingPicture != nullptr) {
        startSpinner(*loadingPicture, request);
    }
    const bool logAnswer = loadingPicture != nullptr;
    // The callback tests this watch before it touches the view through `this`; url and
    // defaultPicture are copied because the caller's strings may be gone by then.
    const engine::LifetimeToken::Watch alive = alive_.watch();
    engine::HttpClient::getInstance().get(url, [this, alive, url, defaultPicture, request,
                                                logAnswer](const engine::HttpResponse& answer) {
        if (logAnswer) {
            engine::log("请求图片回调回来---  %s", url.c_str());
        }
        engine::Texture* texture = nullptr;
        if (answer.succeeded) {
            // Done before the lifetime test, so a download is cached even when its view has been
            // destroyed.
            texture = QYWebImageUtil::addDownloadedPicture(url, answer.body);
            if (texture == nullptr) {
                engine::log("图片没数据");
            }
        } else {
            engine::log("加载图片失败");
        }
        if (!alive.expired()) {
            finishRequest(url, texture, defaultPicture, request);
        }
    });
}

void QYImageView::finishRequest(const std::string& url, engine::Texture* texture,
                                const std::string& defaultPicture, std::uint64_t request) {
    if (url == currentUrl_) {
        if (texture != nullptr) {
            setTexture(texture);
        } else {
            showDefault(defaultPicture);
        }
    }
    // Separate from the URL test: an answer that is out of date must not remove the spinner of a
    // newer request.
    if (spinner_ && spinnerRequest_ == request) {
        removeSpinner();
    }
}

void QYImageView::showDefault(const std::string& defaultPicture) {
    if (!defaultPicture.empty()) {
        loadTexture(defaultPicture);
    }
}

void QYImageView::startSpinner(const std::string& loadingPicture, std::uint64_t request) {
    engine::Sprite* spinner = engine::Sprite::create(loadingPicture);
    if (spinner == nullptr) {
        return;  // the texture cache logged the missing picture; load without it
    }
    const engine::Size size = getContentSize();
    spinner->setVisible(true);
    spinner->setPosition(size.width / 2, size.height / 2);
    addChild(spinner);
    // Half a turn in 0.5 seconds, repeated, makes one full turn a second until removeSpinner stops
    // it.
    spinner->runAction(
        engine::RepeatForever::create(engine::RotateBy::create(kSpinSeconds, kSpinDegrees)));
    spinner_.reset(spinner);
    spinnerRequest_ = request;
}

void QYImageView::removeSpinner() {
    if (!spinner_) {
        return;
    }
    spinner_->stopAllActions();
    spinner_->setVisible(false);
    spinner_->removeFromParent();
    // Released last, since this reference keeps the sprite alive after its parent lets go of it.
    // Request 0 then means no spinner, as real numbers start at 1.
    spinner_.reset();
    spinnerRequest_ = 0;
}
