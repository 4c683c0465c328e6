/*
 * Holds up to three textures and draws one of them over the content size. The choice is made anew
 * at each draw from the enabled and highlighted states, so a change of state needs no work on the
 * textures. The loaders fill one slot each and mark the widget dirty.
 */
#include "engine/ui/Button.h"

#include "engine/image/TextureCache.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/QuadCommand.h"

namespace engine {

Button* Button::create() {
    auto* button = new Button();
    return autoreleased(button, button->init());
}

Button* Button::create(const std::string& normal, const std::string& pressed,
                       const std::string& disabled) {
    Button* button = create();
    if (button != nullptr) {
        button->loadTextures(normal, pressed, disabled);
    }
    return button;
}

bool Button::init() {
    if (!Widget::init()) {
        return false;
    }
    setTouchEnabled(true);
    return true;
}

bool Button::load(RefPtr<Texture>& slot, const std::string& fileName) {
    if (fileName.empty()) {
        slot.reset();
        return true;
    }
    // The slot is overwritten even when the cache returns null, so a failed load also drops the
    // picture that was there before.
    slot.reset(TextureCache::getInstance().addImage(fileName));
    return slot.get() != nullptr;
}

bool Button::loadTextureNormal(const std::string& fileName) {
    markDirty();
    bool ok = load(normal_, fileName);
    // Runs after a failed load too: the size becomes 0 × 0, and draw then shows nothing, even if
    // another state has a picture.
    setContentSize(normal_ ? normal_->getContentSize() : Size());
    return ok;
}

bool Button::loadTexturePressed(const std::string& fileName) {
    markDirty();
    return load(pressed_, fileName);
}

bool Button::loadTextureDisabled(const std::string& fileName) {
    markDirty();
    return load(disabled_, fileName);
}

void Button::loadTextures(const std::string& normal, const std::string& pressed,
                          const std::string& disabled) {
    loadTextureNormal(normal);
    loadTexturePressed(pressed);
    loadTextureDisabled(disabled);
}

// Disabled is tested first, so a disabled button never shows the pressed picture, highlighted or
// not.
Texture* Button::getCurrentTexture() const {
    if (!isEnabled() && disabled_) {
        return disabled_.get();
    }
    if (isEnabled() && isHighlighted() && pressed_) {
        return pressed_.get();
    }
    return normal_.get();
}

void Button::draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) {
    Texture* texture = getCurrentTexture();
    Size size = getContentSize();
    if (texture == nullptr || size.width <= 0.0f || size.height <= 0.0f) {
        return;
    }
    DrawCommand c =
        quadCommand(*this, effectiveProgram(), texture, BlendFunc::alpha(), transform, opacity);
    c.rect = Rect(0, 0, size.width, size.height);
    Size pixels = texture->getContentSize();
    // The whole picture is mapped onto the content size: with a 100 × 40 normal picture, a 120 ×
    // 40 pressed one is squeezed to 100 × 40.
    c.textureRect = Rect(0, 0, pixels.width, pixels.height);
    queue.add(c);
}

}  // namespace engine
