#pragma once
// Texture: a decoded picture ready to draw: RGBA pixels, their size, the key
// it is cached under, and a slot for the backend's handle (the GL texture
// name; 0 until the renderer uploads it on first use). The headless backend
// never fills the slot. Shared by reference (sprites retain theirs).
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/image/Image.h"
#include "engine/math/Vec2.h"

namespace engine {

class Texture : public Ref {
  public:
    /// Takes the image's pixels (the image is left empty). Null for an
    /// invalid image.
    static Texture* createWithImage(Image& image, const std::string& key = {});

    std::uint32_t getPixelsWide() const { return width_; }
    std::uint32_t getPixelsHigh() const { return height_; }
    /// In design units: the texels divided by the content scale.
    Size getContentSize() const {
        return {static_cast<float>(width_) / contentScale_,
                static_cast<float>(height_) / contentScale_};
    }
    /// Texels per design unit (1 for pictures; text rasterised for a
    /// high-density frame has more). Values of 0 or below are ignored.
    void setContentScale(float scale) {
        if (scale > 0.0f) {
            contentScale_ = scale;
        }
    }
    float getContentScale() const { return contentScale_; }
    const std::vector<std::uint8_t>& getPixels() const { return pixels_; }
    /// Frees the pixels (size and key stay). A renderer that has uploaded
    /// the picture and will keep its context may drop the CPU copy; the
    /// picture can then not be uploaded again.
    void releasePixels();
    /// The texture cache key (file name or URL), "" when not cached.
    const std::string& getKey() const { return key_; }
    void setKey(const std::string& key) { key_ = key; }

    // --- backend slot (Renderer only) ---
    using HandleRelease = void (*)(std::uintptr_t handle);
    std::uintptr_t getBackendHandle() const { return handle_; }
    /// `release` is called with the handle when the texture is destroyed.
    void setBackendHandle(std::uintptr_t handle, HandleRelease release);

  protected:
    Texture() = default;
    ~Texture() override;

  private:
    std::vector<std::uint8_t> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float contentScale_ = 1.0f;
    std::string key_;
    std::uintptr_t handle_ = 0;
    HandleRelease release_ = nullptr;
};

}  // namespace engine
