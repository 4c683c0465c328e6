#pragma once
// Texture: a picture ready to draw: RGBA pixels (decoded now, or on first
// use for a deferred one), their size, the key
// it is cached under, and a slot for the backend's handle (the GL texture
// name; 0 until the renderer uploads it on first use). The headless backend
// never fills the slot. Shared by reference (sprites retain theirs).
// Main thread only.

#include <cstddef>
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
    /// Decodes a deferred picture first. A large picture (256 × 256 texels
    /// and more) of one colour throughout keeps a single texel
    /// (getStoredWide/High say 1): drawn stretched it gives the same
    /// pixels, without a full-screen copy of one colour (the 50 % dims).
    const std::vector<std::uint8_t>& getPixels() const;
    /// The texels getPixels holds: the size, 1 × 1 for one colour, or a
    /// reduced copy's size (see below).
    std::uint32_t getStoredWide() const { return storedWidth_; }
    std::uint32_t getStoredHigh() const { return storedHeight_; }

    // --- held at about the size it is drawn at ---
    // A picture from a file that a frame draws smaller than its texels
    // (where it draws it largest) is held, and uploaded, reduced: to the
    // scale 2^(-n/4) (n
    // steps of a quarter octave; 4 steps halve it) that is the smallest at
    // or above the scale it is drawn at, each side rounded up, every texel
    // the alpha-weighted mean of the area it covers. Drawn from it, a screen
    // pixel still takes at least one texel: it looks as the whole picture
    // scaled by the GPU does, for half the memory or less wherever a
    // picture is drawn at 0.7 of its texels (the design on a 450 × 800
    // window), a quarter at one half. Its size (getPixelsWide/High,
    // getContentSize) and the texture rectangles that draw it stay in the
    // whole picture's texels; only the stored size says what it keeps.

    static constexpr unsigned kStepsPerHalving = 4;
    /// At most this many steps (1/16 of each side).
    static constexpr unsigned kMaxReduction = 4 * kStepsPerHalving;
    /// A reduced copy keeps at least this many texels on each side.
    static constexpr std::uint32_t kMinReducedSide = 16;
    /// The scale a copy of `reduction` steps is held at: 2^(-reduction/4).
    static float scaleOfReduction(unsigned reduction);
    /// The steps a picture of `width` × `height` drawn at `pixelsPerTexel`
    /// (screen pixels per texel of the whole picture, where it is drawn
    /// largest) can be held at: the most n with pixelsPerTexel ≤ 2^(-n/4)
    /// (within 1/1024, for the rounding of the transforms), at most
    /// kMaxReduction, each side at least kMinReducedSide.
    static unsigned reductionFor(float pixelsPerTexel, std::uint32_t width, std::uint32_t height);
    /// Steps of the copy held now (or of the decode to come).
    unsigned getReduction() const { return reduction_; }
    /// Called by a renderer for each picture of a frame before it uploads:
    /// the copy follows the scale this frame draws it at. A picture still
    /// to be decoded will be decoded at reductionFor(pixelsPerTexel); a
    /// decoded copy not uploaded yet is reduced further if it may be; a
    /// copy too coarse for this scale gives up its pixels and backend copy
    /// (true: decoded again when next asked for, whole if `animated`). A
    /// picture that is `animated` (it or a parent runs an action, as in an
    /// entrance that grows it) is decoded whole, so it is not decoded again
    /// at each step of its growth. Pictures not from a file, or of one
    /// colour, stay as they are.
    bool fitToScale(float pixelsPerTexel, bool animated);
    /// Frees the pixels (size and key stay). A renderer that has uploaded
    /// the picture may drop the CPU copy: a picture from a file decodes
    /// again when asked for its pixels (a new context, a readback); any
    /// other can then not be uploaded again.
    void releasePixels();
    /// Whether the pixels can be had again from the file (a PNG asset).
    bool isReloadable() const { return reloadable_; }
    /// For a reloadable picture: frees the pixels and the backend's copy,
    /// so it costs nothing until drawn again (then decoded and uploaded
    /// anew). False (nothing freed) for any other.
    bool releaseCopies();
    /// When the picture was last in a drawn frame (Director seconds; the
    /// Director marks it); never shown: below zero.
    void markShown(double at) const { shownAt_ = at; }
    double getShownAt() const { return shownAt_; }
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
    /// `bytes` is what the backend keeps for it (the uploaded texels), for
    /// the live figures below.
    void setBackendHandle(std::uintptr_t handle, HandleRelease release, std::size_t bytes = 0);

    /// What the live textures of the process hold: how many there are, the
    /// bytes of their CPU pixel copies and of the backend's copies (GPU or
    /// driver memory), and the most each has been. For --stats and benches.
    struct LiveFigures {
        std::size_t count = 0;
        std::size_t pixelBytes = 0;
        std::size_t backendBytes = 0;
        std::size_t peakPixelBytes = 0;
        std::size_t peakBackendBytes = 0;
    };
    static const LiveFigures& liveFigures() { return live(); }
    /// Starts the peaks again from the current figures.
    static void resetLivePeaks();

  protected:
    Texture();
    ~Texture() override;

  private:
    static LiveFigures& live();
    void decodePending() const;
    void setPixels(std::vector<std::uint8_t> pixels) const;
    /// Takes a decoded picture's pixels, one texel where it is one colour,
    /// else reduced by reduction_.
    void takeDecoded(Image& image) const;
    /// Reduces the held CPU copy to `reduction` steps.
    void reduceHeld(unsigned reduction);
    static std::uint32_t reducedSide(std::uint32_t side, unsigned reduction);
    void setBackendBytes(std::size_t bytes);

    mutable std::vector<std::uint8_t> pixels_;
    mutable bool pending_ = false;
    ImageLimits pendingLimits_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    mutable std::uint32_t storedWidth_ = 0;
    mutable std::uint32_t storedHeight_ = 0;
    bool reloadable_ = false;
    mutable bool oneColour_ = false;
    mutable unsigned reduction_ = 0;
    mutable double shownAt_ = -1.0;
    float contentScale_ = 1.0f;
    std::string key_;
    std::uint64_t serial_ = 0;
    std::uintptr_t handle_ = 0;
    HandleRelease release_ = nullptr;
    std::size_t backendBytes_ = 0;
};

}  // namespace engine
