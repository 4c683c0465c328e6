#include "engine/image/Texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/ParallelFor.h"

namespace engine {
namespace {

// Pictures are decoded on worker threads (decodePendingTogether, the
// decoding ahead of the first frame) while the main thread makes others:
// the live figures change under this lock. Never destroyed: textures held
// by other statics go at exit after it.
std::mutex& figuresMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

Texture::Texture() {
    static std::atomic<std::uint64_t> next{0};
    serial_ = ++next;
    std::lock_guard<std::mutex> lock(figuresMutex());
    ++live().count;
}

Texture::~Texture() {
    if (handle_ != 0 && release_ != nullptr) {
        release_(handle_);
    }
    setPixels({});
    setBackendBytes(0);
    std::lock_guard<std::mutex> lock(figuresMutex());
    --live().count;
}

Texture::LiveFigures& Texture::live() {
    static LiveFigures figures;
    return figures;
}

void Texture::resetLivePeaks() {
    std::lock_guard<std::mutex> lock(figuresMutex());
    live().peakPixelBytes = live().pixelBytes;
    live().peakBackendBytes = live().backendBytes;
}

void Texture::setPixels(std::vector<std::uint8_t> pixels) const {
    std::lock_guard<std::mutex> lock(figuresMutex());
    LiveFigures& figures = live();
    figures.pixelBytes -= pixels_.capacity();
    pixels_ = std::move(pixels);
    figures.pixelBytes += pixels_.capacity();
    figures.peakPixelBytes = std::max(figures.peakPixelBytes, figures.pixelBytes);
}

void Texture::setBackendBytes(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(figuresMutex());
    LiveFigures& figures = live();
    figures.backendBytes = figures.backendBytes - backendBytes_ + bytes;
    backendBytes_ = bytes;
    figures.peakBackendBytes = std::max(figures.peakBackendBytes, figures.backendBytes);
}

Texture* Texture::createWithImage(Image& image, const std::string& key) {
    if (!image.isValid()) {
        return nullptr;
    }
    auto* texture = new Texture();
    texture->width_ = image.getWidth();
    texture->height_ = image.getHeight();
    texture->takeDecoded(image);
    texture->key_ = key;
    return autoreleased(texture);
}

Texture* Texture::createDeferred(const std::string& fileName, std::uint32_t width,
                                 std::uint32_t height, const ImageLimits& limits) {
    if (width == 0 || height == 0) {
        return nullptr;
    }
    auto* texture = new Texture();
    texture->width_ = width;
    texture->height_ = height;
    texture->key_ = fileName;
    texture->pendingLimits_ = limits;
    texture->pending_ = true;
    texture->reloadable_ = true;
    return autoreleased(texture);
}

const std::vector<std::uint8_t>& Texture::getPixels() const {
    if (pending_) {
        decodePending();
    }
    return pixels_;
}

void Texture::decodePending() const {
    pending_ = false;
    Image image;
    if (!image.initWithFile(key_, pendingLimits_)) {
        log("Texture: cannot decode '%s': %s", key_.c_str(), imageErrorText(image.getError()));
        return;
    }
    if (image.getWidth() != width_ || image.getHeight() != height_) {
        log("Texture: '%s' changed size since it was opened; not drawn", key_.c_str());
        return;
    }
    takeDecoded(image);
}

void Texture::decodePendingTogether(const std::vector<const Texture*>& textures,
                                    std::size_t maxThreads) {
    std::vector<const Texture*> pending;
    for (const Texture* texture : textures) {
        if (texture != nullptr && texture->pending_ &&
            std::find(pending.begin(), pending.end(), texture) == pending.end()) {
            pending.push_back(texture);
        }
    }
    parallelFor(pending.size(), maxThreads, [&](std::size_t i) { pending[i]->decodePending(); });
}

namespace {

// Below this many texels a picture of one colour is kept whole: too small
// for the single texel to matter.
constexpr std::size_t kOneTexelFrom = 256u * 256u;

bool oneColour(const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() < kOneTexelFrom * 4) {
        return false;
    }
    for (std::size_t i = 4; i + 4 <= rgba.size(); i += 4) {
        if (std::memcmp(&rgba[i], rgba.data(), 4) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Texture::takeDecoded(Image& image) const {
    std::vector<std::uint8_t> pixels = image.takePixels();
    if (oneColour(pixels)) {
        pixels.resize(4);
        pixels.shrink_to_fit();
        storedWidth_ = storedHeight_ = 1;
    } else {
        storedWidth_ = width_;
        storedHeight_ = height_;
    }
    setPixels(std::move(pixels));
}

void Texture::setBackendHandle(std::uintptr_t handle, HandleRelease release, std::size_t bytes) {
    if (handle_ != 0 && release_ != nullptr && handle_ != handle) {
        release_(handle_);
    }
    handle_ = handle;
    release_ = release;
    setBackendBytes(handle != 0 ? bytes : 0);
}

void Texture::releasePixels() {
    // Decoded pixels of a file come back from it; a file that failed to
    // decode is not tried again.
    pending_ = pending_ || (reloadable_ && !pixels_.empty());
    setPixels({});
}

bool Texture::releaseCopies() {
    if (!reloadable_ || (!pending_ && pixels_.empty())) {
        return false;  // not from a file, or the file did not decode
    }
    setBackendHandle(0, nullptr);
    releasePixels();
    return true;
}

}  // namespace engine
