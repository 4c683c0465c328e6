/*
 * Paints a rectangle of a texture stretched over the node's content size. The factories that need
 * a texture return null without one, while the plain create gives an empty sprite to be filled
 * through the setters. Setting the texture rectangle also sets the content size, and draw combines
 * both into one quad.
 */
#include "engine/scene/Sprite.h"

#include "engine/image/TextureCache.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/QuadCommand.h"

namespace engine {

Sprite::Sprite() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

bool Sprite::init() {
    setGLProgram(GLProgramCache::getInstance().getDefaultProgram());
    return true;
}

Sprite* Sprite::create() {
    auto* sprite = new Sprite();
    return autoreleased(sprite, sprite->init());
}

Sprite* Sprite::create(const std::string& fileName) {
    Texture* texture = TextureCache::getInstance().addImage(fileName);
    if (texture == nullptr) {
        return nullptr;
    }
    return createWithTexture(texture);
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    if (texture == nullptr) {
        return nullptr;
    }
    Size size = texture->getContentSize();
    return createWithTexture(texture, Rect(0, 0, size.width, size.height));
}

Sprite* Sprite::createWithTexture(Texture* texture, const Rect& rect) {
    if (texture == nullptr) {
        return nullptr;
    }
    auto* sprite = new Sprite();
    bool ok = sprite->init();
    // setTexture with a pointer leaves the rectangle alone, so the rectangle has to be set as well
    // before anything shows.
    sprite->setTexture(texture);
    sprite->setTextureRect(rect);
    return autoreleased(sprite, ok);
}

bool Sprite::setTexture(const std::string& fileName) {
    Texture* texture = TextureCache::getInstance().addImage(fileName);
    // A failed load still replaces the old texture with null, and the empty rectangle then makes
    // draw return early.
    setTexture(texture);
    if (texture == nullptr) {
        setTextureRect(Rect());
        return false;
    }
    Size size = texture->getContentSize();
    setTextureRect(Rect(0, 0, size.width, size.height));
    return true;
}

void Sprite::setTexture(Texture* texture) {
    if (texture != texture_.get()) {
        texture_.reset(texture);
        markDirty();
    }
}

void Sprite::setTextureRect(const Rect& rect) {
    if (!(rect == rect_)) {
        rect_ = rect;
        markDirty();
    }
    // Runs even for an unchanged rectangle, so a content size set separately goes back to the
    // rectangle's size.
    setContentSize(rect.size);
}

void Sprite::draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) {
    if (rect_.size.width <= 0.0f || rect_.size.height <= 0.0f) {
        return;
    }
    DrawCommand c =
        quadCommand(*this, effectiveProgram(), texture_.get(), blend_, transform, opacity);
    // The target is the content size and the source is rect_: a 100-texel-wide rectangle with the
    // content width set to 200 is drawn at twice its width.
    Size size = getContentSize();
    c.rect = Rect(0, 0, size.width, size.height);
    c.textureRect = rect_;
    queue.add(c);
}

}  // namespace engine
