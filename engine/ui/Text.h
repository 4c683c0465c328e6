#pragma once
// Text: a widget that shows a string in a font (a file under the resource
// root; empty means the engine's default font), a size, a text colour and
// an optional shadow (colour, offset, blur). The picture comes from the
// installed TextRasterizer (SDL_ttf on the desktop; the fixed-metrics
// stand-in headless, so tests measure text exactly).
//
// Size: without a text area the content size is the rasterised picture's
// (the shadow included); with one (setTextAreaSize) lines wrap at its width,
// the content size is the area, and the text sits at its top, aligned left,
// centred or right by the horizontal alignment.
//
// Wrapping words (TextStyle::wrapWords): lines break at word boundaries and
// between CJK characters within the area's width, in every rasteriser
// alike; when even the wrapped lines are taller than the area, the font
// shrinks (to no less than kSmallestShrink of its size) until they fit, and
// past that lines are cut as without wrapping.
//
// Every change measures the text at once (TextRasterizer::measure, no glyph
// drawn), so the content size is right as soon as a setter returns; the
// picture is rasterised when the label is first drawn (or getTexture() asks),
// at the density of that frame, and again only when the text, its style or
// the frame's density changes. A label that is never shown (a hidden layer's)
// is never rasterised.
//
// Main thread only.

#include <string>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/TextRasterizer.h"
#include "engine/ui/Widget.h"

namespace engine {

class Text : public Widget {
  public:
    static Text* create();
    /// `fontFile` empty: the default font.
    static Text* create(const std::string& text, const std::string& fontFile, float fontSize);

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setFontName(const std::string& fontFile);
    const std::string& getFontName() const { return style_.fontFile; }
    void setFontSize(float size);
    float getFontSize() const { return style_.fontSize; }
    void setTextColor(Color4B color);
    Color4B getTextColor() const { return style_.color; }
    /// `offset` in design units, y up ((1, 1): right of and above the text).
    void enableShadow(Color4B color, Vec2 offset, float blur);
    void disableShadow();
    bool isShadowEnabled() const { return style_.shadow; }
    void setTextHorizontalAlignment(TextAlignment alignment);
    TextAlignment getTextHorizontalAlignment() const { return style_.alignment; }
    /// (0, 0): no area, the size follows the text.
    void setTextAreaSize(Size size);
    Size getTextAreaSize() const { return area_; }

    /// The smallest fraction of its size a wrapped text shrinks to.
    static constexpr float kSmallestShrink = 0.5f;

    /// The whole style at once (one rasterisation).
    void setTextStyle(const TextStyle& style);
    const TextStyle& getTextStyle() const { return style_; }
    /// The size the text is drawn at: the font size, or less where a
    /// wrapped text shrank to fit its area.
    float getShownFontSize() const { return shownFontSize_; }
    /// The picture drawn (null for an empty string), rasterised now for the
    /// frame's density if it was not yet.
    Texture* getTexture();

  protected:
    Text();
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    void refresh();
    /// The largest size, at most the font size, at which the wrapped text
    /// fits the area's height.
    float fittingFontSize() const;
    /// Texels per design unit for the frame now shown.
    static float textRasterScale();

    std::string text_;
    TextStyle style_;
    Size area_;
    float shownFontSize_ = 24.0f;
    RefPtr<Texture> texture_;
};

}  // namespace engine
