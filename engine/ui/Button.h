#pragma once
// Button: a widget with three pictures, each loaded on its own: normal,
// pressed (shown while a claimed touch is down inside) and disabled (shown
// while the button is disabled). A missing pressed or disabled picture
// shows the normal one in that state. The content size follows the normal
// picture.
//
// Touch is on by default and swallowing: a press inside claims the touch,
// and lifting it inside while enabled calls the click callback. A disabled
// button claims nothing, so its touches go on to what lies beneath.
//
// Main thread only.

#include <string>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/ui/Widget.h"

namespace engine {

class Button : public Widget {
  public:
    static Button* create();
    /// Empty names load nothing for that state. A picture that cannot be
    /// loaded leaves that state without one (logged by the texture cache).
    static Button* create(const std::string& normal, const std::string& pressed = {},
                          const std::string& disabled = {});

    /// Each returns false when the picture cannot be loaded (the state then
    /// has no picture of its own). An empty name clears the state's picture.
    bool loadTextureNormal(const std::string& fileName);
    bool loadTexturePressed(const std::string& fileName);
    bool loadTextureDisabled(const std::string& fileName);
    void loadTextures(const std::string& normal, const std::string& pressed,
                      const std::string& disabled);

    /// Same as setEnabled (the name the game's code reads best with).
    void setBright(bool bright) { setEnabled(bright); }

    Texture* getNormalTexture() const { return normal_.get(); }
    Texture* getPressedTexture() const { return pressed_.get(); }
    Texture* getDisabledTexture() const { return disabled_.get(); }
    /// The picture the button shows in its present state (null: none).
    Texture* getCurrentTexture() const;

  protected:
    Button() = default;
    bool init() override;
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    static bool load(RefPtr<Texture>& slot, const std::string& fileName);

    RefPtr<Texture> normal_;
    RefPtr<Texture> pressed_;
    RefPtr<Texture> disabled_;
};

}  // namespace engine
