#pragma once
// The GL renderer under test: one hidden SDL window (offscreen driver where
// there is no display) for the whole test program, scenes drawn into images
// of a small design size, and the comparison with the reference pictures in
// tests/render/reference/ (MIVO_UPDATE_REFERENCE=1 rewrites them).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/image/Image.h"
#include "engine/image/Texture.h"
#include "engine/render/Color.h"
#include "engine/scene/Node.h"

namespace rendertest {

/// The window and renderer, made once (null when no GL context can be had).
engine::sdl::SdlWindow* window();

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Draws `root` (at the identity, full opacity) into a `size` picture
    /// on `background`.
    engine::Image render(engine::Node* root, engine::Size size = {128, 128},
                         engine::Color4B background = {40, 40, 60, 255});
    /// Compares with reference/<name>.png (small tolerance for rasteriser
    /// differences); on a mismatch writes the picture beside the test
    /// program as render-actual-<name>.png.
    void expectMatchesReference(const engine::Image& image, const std::string& name);

    engine::gl::GlRenderer* renderer_ = nullptr;
};

/// RGBA at design point (x, y) (y up, as the scene sees it).
engine::Color4B pixelAt(const engine::Image& image, int x, int y);
/// Every channel within `tolerance`.
bool near(engine::Color4B a, engine::Color4B b, int tolerance = 6);

// --- generated pictures -------------------------------------------------------
/// Four coloured quadrants (top-left red, top-right green, bottom-left blue,
/// bottom-right yellow), opaque.
engine::Texture* quadrantPicture(int size);
/// A white disc of radius `inner` (opaque) inside a ring to `outer` at half
/// alpha, transparent beyond: a stencil whose threshold decides the ring.
engine::Texture* discPicture(int size, float inner, float outer);
/// One solid colour.
engine::Texture* solidPicture(int width, int height, engine::Color4B color);

std::string sourceDir();  // tests/render

}  // namespace rendertest
