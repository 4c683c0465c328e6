#pragma once
// HeadlessRenderer: a Renderer that draws nothing and records everything.
// It keeps the last frame's commands (holding their textures and programs
// alive) and answers what a test wants to know: which pictures are seen,
// where, in what order, with what opacity, colour and program. It records
// every program link (a shader that is empty fails, logged by name).
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/GLProgram.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/Renderer.h"

namespace engine {

/// One Quad of the last frame, as a test looks at it.
struct DrawnPicture {
    std::string texture;  ///< the texture's cache key ("" untextured or uncached)
    const Texture* textureObject = nullptr;
    Rect bounds;  ///< world-space (design) bounds of the quad
    Vec2 centre;
    Rect textureRect;
    std::uint8_t opacity = 255;
    Color3B color;
    const GLProgram* program = nullptr;
    const Node* node = nullptr;
    std::size_t order = 0;  ///< index among the frame's commands (painter's order)
    int clipDepth = 0;      ///< enclosing clipping levels
};

class HeadlessRenderer : public Renderer {
  public:
    struct LinkRecord {
        const GLProgram* program = nullptr;
        std::string vertexFile;
        std::string fragmentFile;
        std::vector<std::pair<std::string, unsigned>> attributes;
        bool ok = false;
    };

    void draw(const RenderQueue& queue) override;
    bool linkProgram(GLProgram& program) override;
    unsigned takeError() override;

    // --- the last frame ---
    const RenderQueue& lastFrame() const { return last_; }
    std::uint64_t framesDrawn() const { return frames_; }
    /// Every Quad that is drawn to the screen (mask quads excluded), in
    /// painter's order, including transparent ones.
    std::vector<DrawnPicture> pictures() const;
    /// Those with opacity above 0 and a non-empty rectangle.
    std::vector<DrawnPicture> visiblePictures() const;
    /// The front-most visible picture of the texture key, if any.
    std::optional<DrawnPicture> findVisible(const std::string& textureKey) const;
    bool isVisible(const std::string& textureKey) const {
        return findVisible(textureKey).has_value();
    }
    std::size_t countVisible(const std::string& textureKey) const;
    /// Visible pictures drawn by `node` (its own quads only).
    std::optional<DrawnPicture> findVisibleOf(const Node* node) const;
    /// Triangles commands (draw nodes, radial timers) of the last frame.
    std::size_t geometryCount() const;
    /// Quad and Triangles commands of the last frame.
    std::size_t drawCount() const;

    // --- programs ---
    const std::vector<LinkRecord>& links() const { return links_; }
    std::size_t linkCount(const GLProgram* program) const;

    /// Tests: the next takeError() returns `code` (a GL error code).
    void injectError(unsigned code) { pendingError_ = code; }

    /// When set, a drawn texture's CPU pixels are freed, as the GL renderer
    /// frees them once uploaded: for a program that never reads them back
    /// (the headless game), not for tests that look at pixels.
    void setReleasePixelsAfterDraw(bool release) { releasePixelsAfterDraw_ = release; }

  private:
    RenderQueue last_;
    // Keep what the recorded pointers point to until the next frame.
    std::vector<RefPtr<Texture>> textures_;
    std::vector<RefPtr<GLProgram>> programs_;
    std::vector<LinkRecord> links_;
    std::uint64_t frames_ = 0;
    std::uintptr_t nextHandle_ = 1;
    unsigned pendingError_ = 0;
    bool releasePixelsAfterDraw_ = false;
};

}  // namespace engine
