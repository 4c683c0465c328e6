#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/render/RenderQueue.h"

namespace engine {

Text::Text() {
    style_.fallbackFontFile = kDefaultFallbackFontFile;
}

Text* Text::create() {
    auto* text = new Text();
    return autoreleased(text, text->init());
}

Text* Text::create(const std::string& text, const std::string& fontFile, float fontSize) {
    Text* label = create();
    if (label != nullptr) {
        TextStyle style = label->getTextStyle();
        style.fontFile = fontFile;
        style.fontSize = fontSize;
        label->text_ = text;
        label->setTextStyle(style);
    }
    return label;
}

void Text::setString(const std::string& text) {
    if (text != text_) {
        text_ = text;
        refresh();
    }
}

void Text::setFontName(const std::string& fontFile) {
    style_.fontFile = fontFile;
    refresh();
}

void Text::setFontSize(float size) {
    style_.fontSize = size > 0.0f ? size : 1.0f;
    refresh();
}

void Text::setTextColor(Color4B color) {
    style_.color = color;
    refresh();
}

void Text::enableShadow(Color4B color, Vec2 offset, float blur) {
    style_.shadow = true;
    style_.shadowColor = color;
    style_.shadowOffset = offset;
    style_.shadowBlur = blur < 0.0f ? 0.0f : blur;
    refresh();
}

void Text::disableShadow() {
    style_.shadow = false;
    refresh();
}

void Text::setTextHorizontalAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    refresh();
}

void Text::setTextAreaSize(Size size) {
    area_ = Size(size.width > 0.0f ? size.width : 0.0f, size.height > 0.0f ? size.height : 0.0f);
    refresh();
}

void Text::setTextStyle(const TextStyle& style) {
    style_ = style;
    if (style_.fontSize <= 0.0f) {
        style_.fontSize = 1.0f;
    }
    refresh();
}

void Text::refresh() {
    markDirty();
    style_.maxLineWidth = area_.width;
    // No label draws past its text area, or without one past the design
    // area: a text of any length makes a picture of at most that size.
    const Size design = Director::getInstance().getDesignResolutionSize();
    style_.maxSize = Size(area_.width > 0.0f ? area_.width : design.width,
                          area_.height > 0.0f ? area_.height : design.height);
    // Only measured now: the picture is made when the label is first drawn,
    // at the density of that frame, so labels of layers never shown cost
    // no picture and a label is never rasterised twice for one frame.
    texture_.reset();
    shownFontSize_ = fittingFontSize();
    TextStyle measured = style_;
    measured.fontSize = shownFontSize_;
    measured.rasterScale = 1.0f;
    Size picture = text_.empty() ? Size() : TextRasterizer::getInstance().measure(text_, measured);
    setContentSize(Size(area_.width > 0.0f ? area_.width : picture.width,
                        area_.height > 0.0f ? area_.height : picture.height));
}

float Text::fittingFontSize() const {
    if (!style_.wrapWords || text_.empty() || area_.width <= 0.0f || area_.height <= 0.0f) {
        return style_.fontSize;
    }
    // Measured without the height bound, so the height is all the lines'.
    TextStyle probe = style_;
    probe.rasterScale = 1.0f;
    probe.maxSize.height = kMaxTextSide;
    TextRasterizer& rasterizer = TextRasterizer::getInstance();
    auto fits = [&](float size) {
        probe.fontSize = size;
        return rasterizer.measure(text_, probe).height <= area_.height;
    };
    if (fits(style_.fontSize)) {
        return style_.fontSize;
    }
    // Whole sizes (the rasterisers draw at whole pixel sizes); the height
    // grows with the size, so the largest that fits is found by halving.
    int low = std::max(1, static_cast<int>(std::ceil(style_.fontSize * kSmallestShrink)));
    // `high` does not fit (the font size itself did not), `low` does.
    int high = static_cast<int>(std::ceil(style_.fontSize));
    if (high <= low || !fits(static_cast<float>(low))) {
        return static_cast<float>(low);
    }
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        (fits(static_cast<float>(mid)) ? low : high) = mid;
    }
    return static_cast<float>(low);
}

Texture* Text::getTexture() {
    const float scale = textRasterScale();
    if (!text_.empty() && (!texture_ || style_.rasterScale != scale)) {
        style_.rasterScale = scale;
        TextStyle shown = style_;
        shown.fontSize = shownFontSize_;
        texture_.reset(TextRasterizer::getInstance().getTexture(text_, shown));
    }
    return texture_.get();
}

float Text::textRasterScale() {
    // Never below one texel per unit: screenshots draw at the design size.
    const Vec2 scale = Director::getInstance().getFrameScale();
    return std::max(1.0f, std::max(scale.x, scale.y));
}

void Text::draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) {
    // Rasterised now if not yet, or again if the frame's density changed
    // (another screen, a resize); the size stays the measured one.
    Texture* picture = getTexture();
    if (picture == nullptr) {
        return;
    }
    Size box = getContentSize();
    Size pic = picture->getContentSize();
    float x = 0.0f;
    if (style_.alignment == TextAlignment::Center) {
        x = (box.width - pic.width) / 2.0f;
    } else if (style_.alignment == TextAlignment::Right) {
        x = box.width - pic.width;
    }
    DrawCommand c;
    c.type = CommandType::Quad;
    c.texture = picture;
    c.program = effectiveProgram();
    c.blend = BlendFunc::alpha();
    c.transform = transform;
    Color3B tint = getColor();
    c.color = Color4B{tint.r, tint.g, tint.b, opacity};
    c.rect = Rect(x, box.height - pic.height, pic.width, pic.height);
    c.textureRect = Rect(0, 0, static_cast<float>(picture->getPixelsWide()),
                         static_cast<float>(picture->getPixelsHigh()));
    c.node = this;
    queue.add(c);
}

}  // namespace engine
