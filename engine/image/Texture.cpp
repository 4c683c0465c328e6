#include "engine/image/Texture.h"

#include <algorithm>
#include <atomic>

#include "engine/core/Log.h"
#include "engine/core/ParallelFor.h"

namespace engine {

Texture::Texture() {
    static std::atomic<std::uint64_t> next{0};
    serial_ = ++next;
}

Texture::~Texture() {
    if (handle_ != 0 && release_ != nullptr) {
        release_(handle_);
    }
}

Texture* Texture::createWithImage(Image& image, const std::string& key) {
    if (!image.isValid()) {
        return nullptr;
    }
    auto* texture = new Texture();
    texture->width_ = image.getWidth();
    texture->height_ = image.getHeight();
    texture->pixels_ = image.takePixels();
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
    pixels_ = image.takePixels();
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

void Texture::setBackendHandle(std::uintptr_t handle, HandleRelease release) {
    if (handle_ != 0 && release_ != nullptr && handle_ != handle) {
        release_(handle_);
    }
    handle_ = handle;
    release_ = release;
}

void Texture::releasePixels() {
    pending_ = false;
    std::vector<std::uint8_t>().swap(pixels_);
}

}  // namespace engine
