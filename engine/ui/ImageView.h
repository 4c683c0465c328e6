#pragma once
// ImageView: a widget that shows one picture, either a local file (through
// the texture cache, keyed by its name) or a texture already in the cache
// (a downloaded head picture, keyed by its URL).
//
// Content-size adaptation: by default the content size follows the picture
// (ignoreContentAdaptWithSize(true)); switched off, the view keeps its
// content size and every picture is stretched to it, so a 60 × 60 head stays
// 60 × 60 whatever size the downloaded picture has.
//
// Touch is off by default; switched on, the view claims and swallows the
// touches inside it (a dimming background that blocks the screen beneath).
//
// Main thread only.

#include <string>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/RenderCommand.h"
#include "engine/ui/Widget.h"

namespace engine {

class ImageView : public Widget {
  public:
    /// An empty view (no picture, size 0 × 0).
    static ImageView* create();
    /// A view of the local picture; a picture that cannot be loaded leaves
    /// the view empty (logged by the texture cache) — the view is still made.
    static ImageView* create(const std::string& fileName);

    /// Shows the local picture; false (the view emptied) when it cannot be
    /// loaded.
    bool loadTexture(const std::string& fileName);
    /// Shows the texture cached under `key` (a URL); false when the cache
    /// has none (the view keeps its picture).
    bool loadTextureFromCache(const std::string& key);
    /// Shows `texture` (null empties the view).
    void setTexture(Texture* texture);
    Texture* getTexture() const { return texture_.get(); }

    /// true: the content size follows the picture (the default); false: the
    /// picture is stretched to the content size.
    void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return adaptToPicture_; }

    void setBlendFunc(BlendFunc blend) {
        blend_ = blend;
        markDirty();
    }

  protected:
    ImageView() = default;
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    RefPtr<Texture> texture_;
    BlendFunc blend_ = BlendFunc::alpha();
    bool adaptToPicture_ = true;
};

}  // namespace engine
