#include "engine/image/Texture.h"

#include <atomic>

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

void Texture::setBackendHandle(std::uintptr_t handle, HandleRelease release) {
    if (handle_ != 0 && release_ != nullptr && handle_ != handle) {
        release_(handle_);
    }
    handle_ = handle;
    release_ = release;
}

void Texture::releasePixels() {
    std::vector<std::uint8_t>().swap(pixels_);
}

}  // namespace engine
