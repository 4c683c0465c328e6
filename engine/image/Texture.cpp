#include "engine/image/Texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

float Texture::scaleOfReduction(unsigned reduction) {
    // exp2 of a whole number is exact: the halvings are exactly 1/2, 1/4, …
    return std::exp2(-static_cast<float>(reduction) / static_cast<float>(kStepsPerHalving));
}

std::uint32_t Texture::reducedSide(std::uint32_t side, unsigned reduction) {
    // Rounded up: the copy keeps at least the texels it is drawn with.
    const double texels = std::ceil(static_cast<double>(side) * scaleOfReduction(reduction) - 1e-6);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(texels));
}

unsigned Texture::reductionFor(float pixelsPerTexel, std::uint32_t width, std::uint32_t height) {
    constexpr float kSlack = 1.0f + 1.0f / 1024.0f;
    unsigned reduction = 0;
    while (reduction < kMaxReduction) {
        const unsigned next = reduction + 1;
        if (!(pixelsPerTexel <= scaleOfReduction(next) * kSlack) ||
            reducedSide(width, next) < kMinReducedSide ||
            reducedSide(height, next) < kMinReducedSide) {
            break;
        }
        reduction = next;
    }
    return reduction;
}

bool Texture::fitToScale(float pixelsPerTexel, bool animated) {
    if (!reloadable_) {
        return false;  // no file to have the whole picture again from
    }
    const unsigned wanted = animated ? 0 : reductionFor(pixelsPerTexel, width_, height_);
    // Uploaded, a picture may have dropped its CPU copy (pending again):
    // the backend's copy is what is held then.
    const bool uploaded = handle_ != 0;
    if (pending_ && !uploaded) {
        reduction_ = wanted;
        return false;
    }
    if (oneColour_ || (!uploaded && pixels_.empty())) {
        return false;  // one texel serves every scale; or the file did not decode
    }
    if (wanted < reduction_) {
        // Drawn larger than the copy serves (a resize, a denser window,
        // another screen showing it larger): decoded again, sharp enough.
        releaseCopies();
        reduction_ = wanted;
        return true;
    }
    if (wanted > reduction_ && !uploaded) {
        reduceHeld(wanted);  // decoded ahead for a larger frame than the window's
    }
    return false;
}

void Texture::reduceHeld(unsigned reduction) {
    std::vector<std::uint8_t> held;
    {
        std::lock_guard<std::mutex> lock(figuresMutex());
        live().pixelBytes -= pixels_.capacity();
        held.swap(pixels_);
    }
    Image image;
    if (!image.initWithRgba(storedWidth_, storedHeight_, std::move(held))) {
        return;
    }
    image.scaleDownTo(reducedSide(width_, reduction), reducedSide(height_, reduction));
    storedWidth_ = image.getWidth();
    storedHeight_ = image.getHeight();
    reduction_ = reduction;
    setPixels(image.takePixels());
}

void Texture::takeDecoded(Image& image) const {
    oneColour_ = oneColour(image.getPixels());
    if (oneColour_) {
        std::vector<std::uint8_t> pixels = image.takePixels();
        pixels.resize(4);
        pixels.shrink_to_fit();
        storedWidth_ = storedHeight_ = 1;
        reduction_ = 0;
        setPixels(std::move(pixels));
        return;
    }
    if (reduction_ > 0) {
        image.scaleDownTo(reducedSide(width_, reduction_), reducedSide(height_, reduction_));
    }
    storedWidth_ = image.getWidth();
    storedHeight_ = image.getHeight();
    setPixels(image.takePixels());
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
