/*
 * Brings web pictures into the texture cache with the URL as the key. Both entry points filter the
 * URL, look in the cache, and only then send a request whose answer goes through
 * addDownloadedPicture. They differ in reporting: one answers a callback, the other only logs.
 */
#include "services/QYWebImageUtil.h"

#include <cstdint>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/TextureCache.h"
#include "engine/net/HttpClient.h"

namespace {

constexpr std::size_t kMinUrlLength = 7;
// A head is shown at most this large; a bigger picture is kept at this size.
constexpr std::uint32_t kMaxHeadSide = 256;

}  // namespace

bool QYWebImageUtil::isAcceptedUrl(const std::string& url) {
    return !url.empty() && url != "nopic" && url.size() >= kMinUrlLength &&
           url.compare(0, 4, "http") == 0;
}

engine::Texture* QYWebImageUtil::addDownloadedPicture(const std::string& url,
                                                      const std::string& body) {
    engine::TextureCache& cache = engine::TextureCache::getInstance();
    engine::Image image;
    if (!image.initWithData(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                            cache.getLimits())) {
        return nullptr;
    }
    engine::log("图片有数据");
    // Scaling comes before addImage, so the cache holds the reduced picture and not the full
    // download.
    image.scaleDownToFit(kMaxHeadSide, kMaxHeadSide);
    return cache.addImage(image, url);
}

void QYWebImageUtil::loadWebImageTexture(const std::string& url, Callback callback) {
    if (!isAcceptedUrl(url)) {
        if (callback) {
            callback(false);
        }
        return;
    }
    if (engine::TextureCache::getInstance().getTextureForKey(url) != nullptr) {
        if (callback) {
            callback(true);
        }
        return;
    }
    // The answer may arrive after the caller has returned, so the lambda holds its own copy of the
    // URL and owns the callback.
    engine::HttpClient::getInstance().get(
        url, [url, callback = std::move(callback)](const engine::HttpResponse& response) {
            // The && stops at a failed response, so its body is never decoded.
            const bool cached =
                response.succeeded && addDownloadedPicture(url, response.body) != nullptr;
            if (callback) {
                callback(cached);
            }
        });
}

void QYWebImageUtil::addWebImageToCache(const std::string& url) {
    if (!isAcceptedUrl(url)) {
        return;
    }
    if (engine::TextureCache::getInstance().getTextureForKey(url) != nullptr) {
        engine::log("texture2D 已经存在了");
        return;
    }
    engine::HttpClient::getInstance().get(url, [url](const engine::HttpResponse& response) {
        engine::log("addWebImageToCache 请求图片回调回来---  %s", url.c_str());
        if (response.succeeded) {
            addDownloadedPicture(url, response.body);
        }
    });
}
