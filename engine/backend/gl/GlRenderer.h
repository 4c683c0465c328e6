#pragma once
// GlRenderer: the engine's Renderer on OpenGL 2.1 (or a compatibility
// context of a later version). Draws a frame's RenderQueue in batches (see
// GlBatcher.h), clips through the stencil buffer, links GLPrograms and
// uploads textures on first use.
//
// Shaders are written in the subset GLSL ES 1.00 and GLSL 1.20 share, with
// no #version line; the renderer puts "#version 120" and empty precision
// qualifiers in front (a source that has its own #version line is left
// alone). A program that fails to compile or link is logged with the
// driver's message, and every node using it draws with the standard one.
//
// Clipping: each open level owns one stencil bit (8 levels with an 8-bit
// stencil; deeper levels draw unclipped, logged once). A mask writes its
// bit where its texels' alpha passes the level's threshold; content draws
// where all enclosing bits are as expected (set; clear when inverted).
//
// Handles: texture and program names live in the engine objects' backend
// slots together with the context generation, so a name from an earlier
// context is never used or deleted in a later one.
//
// Main thread only, with the GL context current. Construct after the
// context exists; destroy before it goes.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/backend/gl/GlBatcher.h"
#include "engine/backend/gl/GlDamage.h"
#include "engine/image/Image.h"
#include "engine/math/Vec2.h"
#include "engine/render/Color.h"
#include "engine/render/Renderer.h"
#include "engine/scene/PictureScales.h"

namespace engine::gl {

struct GlFrameStats {
    std::size_t commands = 0;
    std::size_t drawCalls = 0;
    std::size_t vertices = 0;
    std::size_t textureUploads = 0;
    std::size_t programLinks = 0;
    /// CPU time of draw() (batching and GL submission), microseconds.
    double cpuMicroseconds = 0.0;
    /// Of which batching (GlBatcher::build, uploads included).
    double batchMicroseconds = 0.0;
    /// The part of the frame's pixels drawn again (0–1; the rest was kept).
    double redrawnFraction = 1.0;
};

class GlRenderer final : public Renderer {
  public:
    GlRenderer();
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    /// Loads the entry points through the window system's `loadProc`
    /// (GlProcLoader: SDL_GL_GetProcAddress, or WebGL's lookup in the page)
    /// and builds the internal objects. False (logged) when the context
    /// cannot run the renderer.
    bool init(void* (*loadProc)(const char* name));
    bool isReady() const { return ready_; }
    /// "4.5 (Compatibility Profile) Mesa …", for the log.
    std::string describeContext() const;
    /// GL_RENDERER ("" without a context).
    std::string describeRenderer() const;

    // --- Renderer ---
    /// Draws into the window's framebuffer, mapping the design area onto the
    /// frame as the Director's resolution policy says.
    void draw(const RenderQueue& queue) override;
    bool linkProgram(GLProgram& program) override;
    unsigned takeError() override;

    /// Draws `queue` into an offscreen buffer of `designSize` (one pixel per
    /// design unit) and reads it back into `out` (RGBA, top row first,
    /// opaque). False (logged) when the buffer cannot be made.
    bool renderToImage(const RenderQueue& queue, Size designSize, Image& out);
    /// Draws the frame as the window shows it (the Director's frame size,
    /// policy and backdrop) into an offscreen buffer and reads it back.
    bool renderFrameToImage(const RenderQueue& queue, Image& out);
    /// The next draw() also saves the frame at the design resolution as a
    /// PNG at `path`; the result is logged and reported by lastScreenshotOk().
    void requestScreenshot(const std::string& path);
    bool hasPendingScreenshot() const { return !screenshotPath_.empty(); }
    bool lastScreenshotOk() const { return screenshotOk_; }

    void setClearColor(Color4B color) { clearColor_ = color; }
    const GlFrameStats& lastFrameStats() const { return stats_; }
    /// When set, draw() waits for the GPU (glFinish) before returning and
    /// includes that time in the stats (benchmarks of the whole frame).
    void setFinishEachFrame(bool finish) { finishEachFrame_ = finish; }
    /// When set, a texture's CPU pixels are freed once uploaded. Only for a
    /// renderer whose context lives as long as the textures (the game): a
    /// later context could not upload them again.
    void setReleasePixelsAfterUpload(bool release) { releasePixelsAfterUpload_ = release; }
    /// On (the default): the frame is drawn into a picture kept between
    /// frames, only the part that changed since the last frame is drawn
    /// again (under a scissor), and the picture is copied to the window.
    /// Off: every frame is drawn whole into the window.
    void setPartialRedraw(bool partial);
    /// For a window whose back buffer is never swapped away (shown by
    /// copying the changed part of it, SubBufferPresenter): the back buffer
    /// is the kept picture, so only what changed is drawn into it and there
    /// is no picture of its own to copy out. changedArea() then says what to
    /// show.
    void setKeepsBackBuffer(bool keeps);
    bool keepsBackBuffer() const { return keepsBackBuffer_; }
    /// A rectangle of window pixels (GL's: y up from the bottom).
    struct PixelArea {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool empty() const { return width <= 0 || height <= 0; }
    };
    /// What the last draw() changed in the window's back buffer: the whole
    /// frame, the redrawn part, or nothing.
    PixelArea changedArea() const { return changed_; }

  private:
    struct ProgramInfo {
        unsigned name = 0;
        int mvp = -1;
        int sampler = -1;
        int alphaValue = -1;
        std::uint64_t projectionStamp = 0;
    };

    /// `pixelsPerUnit`: the target's pixels per design unit (what the
    /// pictures are fitted to, see PictureScales).
    void drawQueue(const RenderQueue& queue, Size designSize, Vec2 pixelsPerUnit,
                   bool clear = true);
    void decodeNewPictures(const RenderQueue& queue);
    /// The backdrop (when margins show) and the design area into the bound
    /// framebuffer.
    void drawFrame(const RenderQueue& queue);
    bool readOffscreen(int width, int height, Image& out);
    GlDrawState resolve(const DrawCommand& command);
    unsigned textureName(const Texture* texture);
    ProgramInfo* programInfo(unsigned name);
    unsigned linkSources(const std::string& vertex, const std::string& fragment,
                         const std::vector<std::pair<std::string, unsigned>>& attributes,
                         const std::string& vertexName, const std::string& fragmentName);
    void useProgram(unsigned name, float alphaThreshold);
    void applyStencil(const GlBatch& batch);
    /// A framebuffer with colour, depth and stencil of one size.
    struct Offscreen {
        unsigned framebuffer = 0;
        unsigned color = 0;
        unsigned depthStencil = 0;
        int width = 0;
        int height = 0;
    };
    /// Makes `target` that size if need be and binds it; false (and logged)
    /// when the driver cannot.
    static bool ensureOffscreen(Offscreen& target, int width, int height);
    static void releaseOffscreen(Offscreen& target);
    /// Draws the queue into the kept frame picture (only what changed) and
    /// copies it to the window (none to copy when the back buffer is kept);
    /// false when there is no kept picture.
    bool drawKept(const RenderQueue& queue);
    void setViewport(int x, int y, int width, int height);
    void saveScreenshot(const RenderQueue& queue);

    bool ready_ = false;
    GlBatcher batcher_;
    PictureScales pictureScales_;
    GlFrameStats stats_;
    Color4B clearColor_{0, 0, 0, 255};
    bool releasePixelsAfterUpload_ = false;
    bool finishEachFrame_ = false;

    unsigned vertexBuffer_ = 0;
    unsigned whiteTexture_ = 0;
    unsigned standardProgram_ = 0;
    unsigned maskProgram_ = 0;
    std::vector<ProgramInfo> programs_;  // programs linked in this context
    float projection_[16] = {};
    std::uint64_t projectionStamp_ = 0;

    // Per-frame GL state, to skip redundant calls.
    unsigned currentProgram_ = 0;
    unsigned currentTexture_ = 0;
    BlendFunc currentBlend_;
    std::vector<bool> invertedLevels_;
    bool clipOverflowLogged_ = false;

    Offscreen shot_;   // screenshots, at the design size
    Offscreen frame_;  // the kept frame picture, at the window's size
    FrameDamage damage_;
    bool partialRedraw_ = true;
    bool keptFrameStarted_ = false;  // the first frame is drawn straight to the window
    bool keepsBackBuffer_ = false;
    int backBufferWidth_ = 0;  // the size the back buffer was last drawn at
    int backBufferHeight_ = 0;
    PixelArea changed_;
    int viewport_[4] = {};

    std::string screenshotPath_;
    bool screenshotOk_ = false;
};

}  // namespace engine::gl
