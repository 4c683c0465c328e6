/*
 * Holds one texture and draws the whole of it over the content size. Both loaders end in
 * setTexture, the one place where the picture is replaced and, if adaptation is on, the size
 * follows it.
 */
#include "engine/ui/ImageView.h"

#include "engine/image/TextureCache.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/QuadCommand.h"

namespace engine {

ImageView* ImageView::create() {
    auto* view = new ImageView();
    return autoreleased(view, view->init());
}

ImageView* ImageView::create(const std::string& fileName) {
    ImageView* view = create();
    if (view != nullptr) {
        view->loadTexture(fileName);
    }
    return view;
}

bool ImageView::loadTexture(const std::string& fileName) {
    Texture* texture = fileName.empty() ? nullptr : TextureCache::getInstance().addImage(fileName);
    // Called with null as well, which is how an empty name or a failed load empties the view.
    setTexture(texture);
    return texture != nullptr;
}

bool ImageView::loadTextureFromCache(const std::string& key) {
    Texture* texture = TextureCache::getInstance().getTextureForKey(key);
    if (texture == nullptr) {
        return false;
    }
    setTexture(texture);
    return true;
}

void ImageView::setTexture(Texture* texture) {
    markDirty();
    texture_.reset(texture);
    if (adaptToPicture_) {
        setContentSize(texture != nullptr ? texture->getContentSize() : Size());
    }
}

// Switching adaptation off leaves the present size as it is; switching it on takes the picture's
// size at once, or keeps the old size while there is no picture.
void ImageView::ignoreContentAdaptWithSize(bool ignore) {
    markDirty();
    adaptToPicture_ = ignore;
    if (ignore && texture_) {
        setContentSize(texture_->getContentSize());
    }
}

void ImageView::draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) {
    Size size = getContentSize();
    // With adaptation off an empty view can still have a size, so both are tested.
    if (!texture_ || size.width <= 0.0f || size.height <= 0.0f) {
        return;
    }
    DrawCommand c =
        quadCommand(*this, effectiveProgram(), texture_.get(), blend_, transform, opacity);
    c.rect = Rect(0, 0, size.width, size.height);
    Size pixels = texture_->getContentSize();
    c.textureRect = Rect(0, 0, pixels.width, pixels.height);
    queue.add(c);
}

}  // namespace engine
