#pragma once
// QYWebImageUtil: pictures from the web (players' head pictures) into the
// engine's texture cache, keyed by their URL, so each is downloaded once per
// run. QYImageView uses the same rules.
//
// A URL comes from the server, so it is taken only when it looks like a
// picture address (isAcceptedUrl); the HTTP client fetches only http:// and
// https:// and bounds the body; the body is decoded within the texture
// cache's image limits. Anything else is "no picture": the caller falls back
// to its default.
//
// Threads: main thread only; the HTTP client delivers its answers there.

#include <functional>
#include <string>

namespace engine {
class Texture;
}

class QYWebImageUtil {
  public:
    using Callback = std::function<void(bool inCache)>;

    QYWebImageUtil() = delete;

    /// `callback(true)` once the picture is in the texture cache under `url`
    /// (at once when it already is, with no request), `callback(false)` when
    /// the URL is not accepted (at once) or the download or decoding failed.
    /// At most one answer per call; none if the HTTP client is torn down
    /// first.
    static void loadWebImageTexture(const std::string& url, Callback callback);
    /// Prefetch into the texture cache; nothing is reported.
    static void addWebImageToCache(const std::string& url);

    /// Not empty, not "nopic", at least 7 characters, starting with "http".
    static bool isAcceptedUrl(const std::string& url);
    /// Decodes a downloaded body within the texture cache's limits, scales a
    /// picture larger than 256 × 256 down to fit (a head is never shown
    /// larger), and caches it under `url` (logs "图片有数据" when it
    /// decoded). Null when it is not a picture the engine takes.
    static engine::Texture* addDownloadedPicture(const std::string& url, const std::string& body);
};
