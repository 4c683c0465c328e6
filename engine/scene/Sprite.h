#pragma once
// Sprite: draws a rectangle of a texture (the texture rectangle, in texels)
// at its content size, which follows the rectangle. Anchor at the centre by
// default; the standard textured-coloured program by default.
//
// A sprite without a texture but with a rectangle draws that rectangle in
// its colour; a zero rectangle draws nothing (the empty tile). Main thread.

#include <string>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class Sprite : public Node {
  public:
    /// An empty sprite (no texture, zero rectangle).
    static Sprite* create();
    /// The picture (name relative to the resource root) through the texture
    /// cache; null (logged) when it cannot be loaded.
    static Sprite* create(const std::string& fileName);
    /// Null for a null texture.
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithTexture(Texture* texture, const Rect& rect);

    /// Loads the picture and shows all of it. When it cannot be loaded
    /// (logged) the sprite is emptied (no texture, zero rectangle) and
    /// false is returned.
    bool setTexture(const std::string& fileName);
    /// Shows `texture` (null removes it); the rectangle stays as it is.
    void setTexture(Texture* texture);
    Texture* getTexture() const { return texture_.get(); }
    /// Also sets the content size to the rectangle's size.
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const { return rect_; }

    void setBlendFunc(BlendFunc blend) {
        blend_ = blend;
        markDirty();
    }
    BlendFunc getBlendFunc() const { return blend_; }

  protected:
    Sprite();
    bool init() override;
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    RefPtr<Texture> texture_;
    Rect rect_;
    BlendFunc blend_ = BlendFunc::alpha();
};

}  // namespace engine
