#pragma once
// Texture: a picture ready to draw: RGBA pixels (decoded now, or on first
// use for a deferred one), their size, the key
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

    /// A PNG asset of known size whose pixels are decoded on first use
    /// (getPixels), so pictures of screens not yet shown cost neither time
    /// nor memory. A file that turns out broken logs once and has no pixels
    /// (drawn untextured).
    static Texture* createDeferred(const std::string& fileName, std::uint32_t width,
                                   std::uint32_t height, const ImageLimits& limits);
    /// Whether the pixels are still to be decoded.
    bool hasPendingPixels() const { return pending_; }
    /// Decodes the pending pictures among `textures` (duplicates and decoded
    /// ones are skipped) on worker threads, one picture per thread at a time,
    /// and returns when all are done: the first frame of a screen needs all
    /// of its pictures at once. Called from the main thread; no other thread
    /// may use these textures meanwhile. At most `maxThreads` threads.
    static void decodePendingTogether(const std::vector<const Texture*>& textures,
                                      std::size_t maxThreads = kDecodeThreads);
    /// A screen's pictures are a few dozen; more threads than this mostly
    /// wait for the largest one.
    static constexpr std::size_t kDecodeThreads = 8;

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
    /// Decodes a deferred picture first.
    const std::vector<std::uint8_t>& getPixels() const;
    /// Frees the pixels (size and key stay). A renderer that has uploaded
    /// the picture and will keep its context may drop the CPU copy; the
    /// picture can then not be uploaded again.
    void releasePixels();
    /// Unique for the process: tells two textures apart even when one is
    /// made at the address of another that is gone.
    std::uint64_t getSerial() const { return serial_; }
    /// The texture cache key (file name or URL), "" when not cached.
    const std::string& getKey() const { return key_; }
    void setKey(const std::string& key) { key_ = key; }

    // --- backend slot (Renderer only) ---
    using HandleRelease = void (*)(std::uintptr_t handle);
    std::uintptr_t getBackendHandle() const { return handle_; }
    /// `release` is called with the handle when the texture is destroyed.
    void setBackendHandle(std::uintptr_t handle, HandleRelease release);

  protected:
    Texture();
    ~Texture() override;

  private:
    void decodePending() const;

    mutable std::vector<std::uint8_t> pixels_;
    mutable bool pending_ = false;
    ImageLimits pendingLimits_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float contentScale_ = 1.0f;
    std::string key_;
    std::uint64_t serial_ = 0;
    std::uintptr_t handle_ = 0;
    HandleRelease release_ = nullptr;
};

}  // namespace engine
