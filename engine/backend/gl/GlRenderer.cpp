/*
 * Draws render queues with OpenGL, to the window or into an image. init() must succeed first, with
 * the context current. draw() then redraws only the changed area through drawKept() or the whole
 * frame through drawFrame(); both end in drawQueue(), which batches the commands, resolves their
 * textures and programs to GL names and walks the batches. Textures and programs carry handles
 * tagged with the context generation, so resolve() remakes them on first use in a new context. The
 * current* members mirror GL state to skip redundant calls and must change together with it.
 */
#include "engine/backend/gl/GlRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/backend/gl/GlFunctions.h"
#include "engine/backend/gl/PngWriter.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/Texture.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"

namespace engine::gl {
namespace {

// --- backend handles: (context generation << shift) | GL name -------------
// A name of 0 with kFailedBit set records "tried in this context, failed",
// so a broken shader is compiled (and logged) once, not every frame. Where
// a pointer is 32 bits (the browser build) the generation gets the top 7
// bits and the name the low 24: a stale handle is still recognised across
// 127 contexts, and WebGL names are small counters.
#ifdef __EMSCRIPTEN__
// WebGL 1 renderbuffers: no 8-bit colour; its one combined depth-stencil.
constexpr GLenum kOffscreenColorFormat = GL_RGBA4;
constexpr GLenum kOffscreenDepthStencilFormat = 0x84F9;  // DEPTH_STENCIL
#else
constexpr GLenum kOffscreenColorFormat = GL_RGBA8;
constexpr GLenum kOffscreenDepthStencilFormat = GL_DEPTH24_STENCIL8;
#endif

constexpr bool kWideHandles = sizeof(std::uintptr_t) >= 8;
// Generation 3 with name 5 gives 0x300000005 in the wide layout and 0x03000005 in the narrow one.
constexpr unsigned kGenerationShift = kWideHandles ? 32 : 24;
// Bit 31 lies outside the name mask and the generation field in both layouts (the narrow
// generation ends at bit 30), so the mark disturbs neither isCurrent() nor nameOf().
constexpr std::uintptr_t kFailedBit = 0x80000000u;
constexpr std::uintptr_t kNameMask = kWideHandles ? 0x7fffffffu : 0x00ffffffu;
constexpr std::uintptr_t kGenerationMask =
    kWideHandles ? ~std::uintptr_t{0} >> kGenerationShift : 0x7fu;

std::uintptr_t generationBits() {
    return (static_cast<std::uintptr_t>(gl().generation) & kGenerationMask) << kGenerationShift;
}
std::uintptr_t makeHandle(unsigned name) {
    return generationBits() | (name & kNameMask);
}
// A handle of 0 means that none was set. A failed handle still counts as current, so callers must
// test kFailedBit as well before they use the name.
bool isCurrent(std::uintptr_t handle) {
    return handle != 0 && ((handle >> kGenerationShift) & kGenerationMask) ==
                              (static_cast<std::uintptr_t>(gl().generation) & kGenerationMask);
}
unsigned nameOf(std::uintptr_t handle) {
    return static_cast<unsigned>(handle & kNameMask);
}

// Deletes the texture only if its own context is still the live one. In a later context the same
// number may belong to another object, which would be deleted instead. Failed handles have name 0
// and need no call.
void releaseTextureHandle(std::uintptr_t handle) {
    if (gl().contextAlive && isCurrent(handle) && nameOf(handle) != 0) {
        GLuint name = nameOf(handle);
        gl().DeleteTextures(1, &name);
    }
}

void releaseProgramHandle(std::uintptr_t handle) {
    if (gl().contextAlive && isCurrent(handle) && nameOf(handle) != 0) {
        gl().DeleteProgram(nameOf(handle));
    }
}

// The mask pass: only the stencil is written, and only where the texel's
// alpha is above the level's threshold.
constexpr const char* kMaskFragment = R"(#ifdef GL_ES
precision mediump float;
#endif
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_alphaValue;
void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    if (texel.a <= u_alphaValue) {
        discard;
    }
    gl_FragColor = v_color * texel;
}
)";

#ifdef __EMSCRIPTEN__
// WebGL runs GLSL ES 1.00 as written; a fragment shader must have a default
// float precision, which one that says its own simply overrides.
constexpr const char* kVertexPrefix = "#version 100\n#line 0\n";
constexpr const char* kFragmentPrefix = "#version 100\nprecision mediump float;\n#line 0\n";
#else
constexpr const char* kVertexPrefix =
    "#version 120\n#define lowp\n#define mediump\n#define highp\n#line 0\n";
constexpr const char* kFragmentPrefix = kVertexPrefix;
#endif

// Skips only leading blanks and line breaks. An empty or blank source has no version line and gets
// the prefix like other sources.
bool hasVersionLine(const std::string& source) {
    std::size_t first = source.find_first_not_of(" \t\r\n");
    return first != std::string::npos && source.compare(first, 8, "#version") == 0;
}

GLenum blendFactor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return GL_ZERO;
        case BlendFactor::One:
            return GL_ONE;
        case BlendFactor::SrcAlpha:
            return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DstAlpha:
            return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcColor:
            return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DstColor:
            return GL_DST_COLOR;
        case BlendFactor::OneMinusDstColor:
            return GL_ONE_MINUS_DST_COLOR;
    }
    // Reached only by a value outside the listed enumerators.
    return GL_ONE;
}

// GL's log length includes the terminating zero. The buffer holds at least one byte, so a length
// of 0 gives an empty string. "error" plus a line break reports 7: the cut at the zero leaves 6
// characters, and the trimmed line break leaves 5.
std::string shaderLog(GLuint shader) {
    GLint length = 0;
    gl().GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl().GetShaderInfoLog(shader, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string programLog(GLuint program) {
    GLint length = 0;
    gl().GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl().GetProgramInfoLog(program, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Returns a shader the caller must delete, or 0 after logging the reason. The log text has to be
// fetched before DeleteShader, since it goes with the shader. A source with its own version line
// is compiled as it stands, because a second one ahead of it would be an error.
GLuint compile(GLenum kind, const std::string& source, const std::string& name) {
    const char* prefix = kind == GL_VERTEX_SHADER ? kVertexPrefix : kFragmentPrefix;
    std::string full = hasVersionLine(source) ? source : prefix + source;
    GLuint shader = gl().CreateShader(kind);
    const char* text = full.c_str();
    gl().ShaderSource(shader, 1, &text, nullptr);
    gl().CompileShader(shader);
    GLint ok = GL_FALSE;
    gl().GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log("GL: cannot compile %s shader '%s': %s",
            kind == GL_VERTEX_SHADER ? "vertex" : "fragment", name.c_str(),
            shaderLog(shader).c_str());
        gl().DeleteShader(shader);
        return 0;
    }
    return shader;
}

// The batcher emits clip-space positions; u_MVPMatrix is the identity.
void identity(float out[16]) {
    std::fill(out, out + 16, 0.0f);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

}  // namespace

GlRenderer::GlRenderer() = default;

// Deletes only what the renderer made for itself; textures and programs of the engine carry their
// own release functions. After the context is lost its objects are gone with it, so no GL call is
// made.
GlRenderer::~GlRenderer() {
    if (!gl().contextAlive) {
        return;
    }
    releaseOffscreen(shot_);
    releaseOffscreen(frame_);
    if (vertexBuffer_ != 0) {
        gl().DeleteBuffers(1, &vertexBuffer_);
    }
    if (whiteTexture_ != 0) {
        gl().DeleteTextures(1, &whiteTexture_);
    }
    if (standardProgram_ != 0) {
        gl().DeleteProgram(standardProgram_);
    }
    if (maskProgram_ != 0) {
        gl().DeleteProgram(maskProgram_);
    }
}

// The entry points come first because everything after them calls through the table. The built-in
// programs go straight to linkSources(), as linkProgram() refuses to work until ready_ is set, and
// ready_ depends on these two programs.
bool GlRenderer::init(GlProcLoader loadProc) {
    if (!gl().load(loadProc)) {
        return false;
    }
    gl().GenBuffers(1, &vertexBuffer_);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    // One white texel stands in for a missing texture: multiplied with the vertex colour it leaves
    // that colour as it is, so untextured shapes need no program of their own. The filters are set
    // because GL's default minifying filter expects mipmaps, without which the texture would be
    // incomplete.
    gl().GenTextures(1, &whiteTexture_);
    gl().BindTexture(GL_TEXTURE_2D, whiteTexture_);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    std::vector<std::pair<std::string, unsigned>> none;
    standardProgram_ =
        linkSources(GLProgramCache::standardVertexSource(),
                    GLProgramCache::standardFragmentSource(), none, "standard.vsh", "standard.fsh");
    maskProgram_ = linkSources(GLProgramCache::standardVertexSource(), kMaskFragment, none,
                               "clipping-mask.vsh", "clipping-mask.fsh");
    ready_ = standardProgram_ != 0 && maskProgram_ != 0;
    if (!ready_) {
        log("GL: the renderer's built-in programs did not link; nothing will be drawn");
    }
    return ready_;
}

std::string GlRenderer::describeContext() const {
    if (!gl().contextAlive) {
        return "no context";
    }
    // GetString may return null, for instance after an error; building a std::string from null is
    // undefined, hence the "?".
    auto text = [](GLenum which) {
        const GLubyte* s = gl().GetString(which);
        return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return "OpenGL " + text(GL_VERSION) + " on " + text(GL_RENDERER) + ", GLSL " +
           text(GL_SHADING_LANGUAGE_VERSION);
}

std::string GlRenderer::describeRenderer() const {
    if (!gl().contextAlive) {
        return {};
    }
    const GLubyte* s = gl().GetString(GL_RENDERER);
    return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Reading an error also clears it in GL, so a second call reports the next recorded one, or 0 when
// there is none.
unsigned GlRenderer::takeError() {
    if (!gl().contextAlive) {
        return 0;
    }
    return gl().GetError();
}

// --- programs ----------------------------------------------------------------

unsigned GlRenderer::linkSources(const std::string& vertex, const std::string& fragment,
                                 const std::vector<std::pair<std::string, unsigned>>& attributes,
                                 const std::string& vertexName, const std::string& fragmentName) {
    // Compiles both stages and links them, and returns the program name, or 0 after freeing
    // whatever was made on the way. Needs only a loaded function table, not ready_, so init() can
    // use it for the built-in programs.
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, vertexName);
    if (vs == 0) {
        return 0;
    }
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, fragmentName);
    if (fs == 0) {
        gl().DeleteShader(vs);
        return 0;
    }
    GLuint program = gl().CreateProgram();
    gl().AttachShader(program, vs);
    gl().AttachShader(program, fs);
    // The fixed locations always hold; explicit bindings come on top.
    gl().BindAttribLocation(program, GLProgram::kVertexAttribPosition,
                            GLProgram::kAttributeNamePosition);
    gl().BindAttribLocation(program, GLProgram::kVertexAttribColor, GLProgram::kAttributeNameColor);
    gl().BindAttribLocation(program, GLProgram::kVertexAttribTexCoord,
                            GLProgram::kAttributeNameTexCoord);
    // A location takes effect at the next link, so these calls must stay ahead of LinkProgram. A
    // later binding of the same attribute name replaces the earlier one.
    for (const auto& [attribute, location] : attributes) {
        gl().BindAttribLocation(program, location, attribute.c_str());
    }
    gl().LinkProgram(program);
    // An attached shader is only marked for deletion and goes away together with its program, so
    // both the success and the failure path below need to care for the program alone.
    gl().DeleteShader(vs);
    gl().DeleteShader(fs);
    GLint ok = GL_FALSE;
    gl().GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        log("GL: cannot link program '%s' + '%s': %s", vertexName.c_str(), fragmentName.c_str(),
            programLog(program).c_str());
        gl().DeleteProgram(program);
        return 0;
    }
    ProgramInfo info;
    info.name = program;
    // A location is -1 when the linked program does not use the uniform; the code that sets these
    // uniforms tests for >= 0 first.
    info.mvp = gl().GetUniformLocation(program, GLProgram::kUniformNameMvpMatrix);
    info.sampler = gl().GetUniformLocation(program, GLProgram::kUniformNameSampler);
    info.alphaValue = gl().GetUniformLocation(program, "u_alphaValue");
    // Uniform1i acts on the program in use, so the new one is bound for a moment to point its
    // sampler at texture unit 0, the unit drawQueue() activates. Then currentProgram_ is bound
    // again, since useProgram() relies on that member to skip a bind.
    gl().UseProgram(program);
    if (info.sampler >= 0) {
        gl().Uniform1i(info.sampler, 0);
    }
    gl().UseProgram(currentProgram_);
    // GL hands out the names of deleted programs again; forget the old one.
    programs_.erase(std::remove_if(programs_.begin(), programs_.end(),
                                   [&](const ProgramInfo& p) { return p.name == program; }),
                    programs_.end());
    programs_.push_back(info);
    ++stats_.programLinks;
    return program;
}

// Links the program and stores the outcome in its backend handle. A failed link is stored too,
// with kFailedBit, so resolve() does not try again in this context. When the renderer is not ready
// the handle stays untouched, and a later call can still link it.
bool GlRenderer::linkProgram(GLProgram& program) {
    if (!ready_) {
        log("GL: cannot link '%s' + '%s': the renderer is not ready",
            program.getVertexFile().c_str(), program.getFragmentFile().c_str());
        return false;
    }
    unsigned name = linkSources(program.getVertexSource(), program.getFragmentSource(),
                                program.getAttributeBindings(), program.getVertexFile(),
                                program.getFragmentFile());
    if (name == 0) {
        program.setBackendHandle(makeHandle(0) | kFailedBit, &releaseProgramHandle);
        return false;
    }
    program.setBackendHandle(makeHandle(name), &releaseProgramHandle);
    // Cannot be null: linkSources() has just added the entry. The reference points into programs_
    // and must not be used after another link, which may move the elements.
    const ProgramInfo& info = *programInfo(name);
    program.setUniformLocation(GLProgram::kUniformMvpMatrix, info.mvp);
    program.setUniformLocation(GLProgram::kUniformSampler, info.sampler);
    return true;
}

// Returns null for a name that linkSources() did not record. The pointer is valid only until
// programs_ changes, which happens on each successful link.
GlRenderer::ProgramInfo* GlRenderer::programInfo(unsigned name) {
    for (ProgramInfo& info : programs_) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

// Binds the program if it is not bound yet and brings its uniforms up to date. An unknown name
// leaves the previously used program bound.
void GlRenderer::useProgram(unsigned name, float alphaThreshold) {
    ProgramInfo* info = programInfo(name);
    if (info == nullptr) {
        return;
    }
    if (currentProgram_ != name) {
        gl().UseProgram(name);
        currentProgram_ = name;
    }
    // Uniform values belong to the program, so each program remembers the stamp of the projection
    // it last received. drawQueue() raises the stamp once per queue; ten batches with one program
    // therefore upload the matrix once.
    if (info->projectionStamp != projectionStamp_ && info->mvp >= 0) {
        gl().UniformMatrix4fv(info->mvp, 1, GL_FALSE, projection_);
        info->projectionStamp = projectionStamp_;
    }
    if (info->alphaValue >= 0) {
        // At 1 every drawn pixel counts, transparent ones included.
        gl().Uniform1f(info->alphaValue, alphaThreshold < 1.0f ? alphaThreshold : -1.0f);
    }
}

// --- textures ----------------------------------------------------------------

void GlRenderer::decodeNewPictures(const RenderQueue& queue) {
    // A new screen's pictures are decoded together, on worker threads, rather
    // than one after the other as the batcher reaches them.
    std::vector<const Texture*> pending;
    // Textures that already hold a current handle are left out: textureName() will not ask for
    // their pixels, so decoding them would be wasted work.
    for (const DrawCommand& c : queue.commands()) {
        if (c.texture != nullptr && c.texture->hasPendingPixels() &&
            !isCurrent(c.texture->getBackendHandle())) {
            pending.push_back(c.texture);
        }
    }
    // A single picture gains nothing from being shared out and is left to textureName().
    if (pending.size() > 1) {
        Texture::decodePendingTogether(pending);
    }
}

// Returns the GL name for a texture, uploading it on its first use in this context, or 0 when it
// cannot be used. The result is kept in the texture's handle, so later frames take the short path
// at the top.
unsigned GlRenderer::textureName(const Texture* texture) {
    std::uintptr_t handle = texture->getBackendHandle();
    if (isCurrent(handle)) {
        return (handle & kFailedBit) != 0 ? 0 : nameOf(handle);
    }
    auto* mutableTexture = const_cast<Texture*>(texture);  // the slot is the backend's
    const std::vector<std::uint8_t>& pixels = texture->getPixels();
    // A picture of one colour keeps one texel: stretched, it draws the same.
    auto width = static_cast<GLsizei>(texture->getStoredWide());
    auto height = static_cast<GLsizei>(texture->getStoredHigh());
    // TexImage2D reads width * height * 4 bytes without knowing the vector's size, so a shorter
    // one must not get through. The product is computed in size_t, as int could overflow. The
    // failed handle keeps this message to one per context.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        log("GL: texture '%s' has no pixels; drawn untextured", texture->getKey().c_str());
        mutableTexture->setBackendHandle(makeHandle(0) | kFailedBit, &releaseTextureHandle);
        return 0;
    }
    GLuint name = 0;
    gl().GenTextures(1, &name);
    gl().BindTexture(GL_TEXTURE_2D, name);
    // Uploading changes the binding, so the cached name has to follow.
    currentTexture_ = name;
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GLES2 accepts a texture whose sides are not powers of two only with clamped edges and a
    // filter without mipmaps. With other settings it would sample as black.
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    // The last argument is the size of the upload in bytes: 256 x 128 gives 131072.
    mutableTexture->setBackendHandle(makeHandle(name), &releaseTextureHandle,
                                     static_cast<std::size_t>(width) * height * 4);
    // TexImage2D has copied the data by the time it returns, so the CPU side can go. The local
    // `pixels` may refer to that storage and must not be read after this.
    if (releasePixelsAfterUpload_) {
        mutableTexture->releasePixels();
    }
    ++stats_.textureUploads;
    return name;
}

// Gives the batcher the GL names for one command. Whatever cannot be loaded falls back, the
// texture to the white texel and the program to the standard one, so a broken asset still draws
// something. It may upload and link, which changes GL bindings.
GlDrawState GlRenderer::resolve(const DrawCommand& c) {
    GlDrawState state;
    state.texture = whiteTexture_;
    if (c.texture != nullptr) {
        unsigned name = textureName(c.texture);
        if (name != 0) {
            state.texture = name;
            // This is the picture's own size, not the stored size used for the upload; the two can
            // differ, as for a picture of one colour kept as one texel.
            state.textureWidth = static_cast<float>(c.texture->getPixelsWide());
            state.textureHeight = static_cast<float>(c.texture->getPixelsHigh());
        }
    }
    state.program = standardProgram_;
    if (c.program != nullptr) {
        auto* program = const_cast<GLProgram*>(c.program);  // linking fills the backend slot
        std::uintptr_t handle = program->getBackendHandle();
        if (!isCurrent(handle)) {
            // Made before this renderer was installed, or in an earlier context.
            linkProgram(*program);
            // Read again because linkProgram() replaces the handle, on failure with one marked
            // kFailedBit, which the next test sends to the standard program.
            handle = program->getBackendHandle();
        }
        if (isCurrent(handle) && (handle & kFailedBit) == 0) {
            state.program = nameOf(handle);
        }
    }
    return state;
}

// --- drawing -----------------------------------------------------------------

void GlRenderer::applyStencil(const GlBatch& batch) {
    // Each clip level owns one stencil bit, level 1 bit 0 up to level 8 bit 7, so eight levels
    // fit. A batch at depth 0 or beyond 8 draws unclipped, and colour writes are switched back on
    // in case a mask came before it.
    unsigned depth = batch.clipDepth;
    if (depth == 0 || depth > 8) {
        gl().Disable(GL_STENCIL_TEST);
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    // Levels above the stack (a mask outside its level) cannot happen with
    // a well-formed queue; treat them as unclipped.
    auto expected = [&](unsigned levels) {
        // Builds the stencil value a visible pixel must have: the bit is set for a normal level
        // and clear for an inverted one, where drawing goes outside the mask. Three levels with
        // the second inverted give binary 101, that is 5.
        GLuint ref = 0;
        for (unsigned level = 1; level <= levels && level <= invertedLevels_.size(); ++level) {
            if (!invertedLevels_[level - 1]) {
                ref |= 1u << (level - 1);
            }
        }
        return ref;
    };
    gl().Enable(GL_STENCIL_TEST);
    if (batch.mask) {
        // Writes this level's bit where the mask lies inside all outer levels. At depth 3, bit is
        // 4 and outer is 3: the test compares only the two low bits, so the extra 4 in the
        // reference does not affect it, while GL_REPLACE writes that 4 through the stencil mask.
        // Colour is off, as the mask itself must not show.
        GLuint bit = 1u << (depth - 1);
        GLuint outer = bit - 1u;
        gl().StencilFunc(GL_EQUAL, static_cast<GLint>(expected(depth - 1) | bit), outer);
        gl().StencilMask(bit);
        gl().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        gl().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else {
        // Content is tested against all levels up to its own: depth 3 compares with 7. The stencil
        // mask of 0 keeps it from altering the bits that later batches of the same level still
        // need.
        GLuint all = depth >= 8 ? 0xffu : (1u << depth) - 1u;
        gl().StencilFunc(GL_EQUAL, static_cast<GLint>(expected(depth)), all);
        gl().StencilMask(0);
        gl().StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
}

// Draws one queue into the framebuffer and viewport the caller has set. The batcher already emits
// clip-space positions, so the viewport alone decides where the picture lands; pixelsPerUnit
// serves only to choose picture sizes. With `clear` false the colours already there stay, which is
// how the design area goes on top of a backdrop.
void GlRenderer::drawQueue(const RenderQueue& queue, Size designSize, Vec2 pixelsPerUnit,
                           bool clear) {
    // The counters restart with each queue, so after a frame with a backdrop they describe the
    // design area's queue.
    stats_.textureUploads = 0;
    stats_.programLinks = 0;
    identity(projection_);
    // Makes each program take the projection again when it is next used.
    ++projectionStamp_;
    auto batchStart = std::chrono::steady_clock::now();
    // Each picture held at about the size this target draws it at, before
    // anything is decoded or uploaded for it.
    pictureScales_.fit(queue, pixelsPerUnit);
    decodeNewPictures(queue);
    // resolve() runs inside this call and may upload textures or link programs. The GL state is
    // therefore set up afterwards, where those side effects cannot disturb it, and the batch time
    // measured here includes that work.
    batcher_.build(
        queue, [this](const DrawCommand& c) { return resolve(c); }, maskProgram_, designSize);
    stats_.batchMicroseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - batchStart)
            .count();
    const std::vector<GlVertex>& vertices = batcher_.vertices();

    gl().ClearColor(clearColor_.r / 255.0f, clearColor_.g / 255.0f, clearColor_.b / 255.0f,
                    clearColor_.a / 255.0f);
    gl().ClearStencil(0);
    // Clear obeys the write masks, so both must be fully open here or parts of the old contents
    // would survive. It obeys the scissor as well, which limits it to the damaged area when
    // drawKept() has one set.
    gl().StencilMask(0xff);
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The stencil is cleared either way: clipping starts from nothing.
    gl().Clear(clear ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT
                     : GL_STENCIL_BUFFER_BIT);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_CULL_FACE);
    gl().Disable(GL_STENCIL_TEST);
    gl().Enable(GL_BLEND);
    // The cached blend and GL's are set as a pair; the loop calls BlendFunc only when a batch
    // differs from the cached value.
    currentBlend_ = BlendFunc::alpha();
    gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl().ActiveTexture(GL_TEXTURE0);
    // Uploads during batching may have left any texture bound. 0 matches no real texture name, so
    // the first batch that draws binds its own.
    currentTexture_ = 0;
    invertedLevels_.clear();

    gl().BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GlVertex)),
                    vertices.empty() ? nullptr : vertices.data(), GL_STREAM_DRAW);
    gl().EnableVertexAttribArray(GLProgram::kVertexAttribPosition);
    gl().EnableVertexAttribArray(GLProgram::kVertexAttribColor);
    gl().EnableVertexAttribArray(GLProgram::kVertexAttribTexCoord);
    // The offsets must match GlVertex: two position floats at bytes 0 to 7, four colour bytes at 8
    // to 11, two texture floats from 12. The colour is normalised, so 255 reaches the shader as
    // 1.0. The pointers refer to the buffer bound at this moment, so BindBuffer has to come first.
    gl().VertexAttribPointer(GLProgram::kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE,
                             sizeof(GlVertex), reinterpret_cast<const void*>(0));
    gl().VertexAttribPointer(GLProgram::kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE,
                             sizeof(GlVertex), reinterpret_cast<const void*>(8));
    gl().VertexAttribPointer(GLProgram::kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE,
                             sizeof(GlVertex), reinterpret_cast<const void*>(12));

    std::size_t drawCalls = 0;
    for (const GlBatch& batch : batcher_.batches()) {
        switch (batch.type) {
            case CommandType::ClipBegin:
                if (batch.clipDepth > 8) {
                    if (!clipOverflowLogged_) {
                        clipOverflowLogged_ = true;
                        log("GL: more than 8 nested clipping nodes; the deeper ones do not clip");
                    }
                } else {
                    // Clear this level's bit everywhere before its mask is drawn.
                    gl().Disable(GL_STENCIL_TEST);
                    // Clear writes only the bits open in the stencil mask: at depth 3 that is 4,
                    // so the bits of levels 1 and 2, which enclose this one, stay.
                    gl().StencilMask(1u << (batch.clipDepth - 1));
                    gl().Clear(GL_STENCIL_BUFFER_BIT);
                }
                // Makes the list exactly as long as the current depth and records whether this
                // level is inverted, for applyStencil(). ClipBegin needs a depth of at least 1.
                // Levels beyond 8 are recorded too, so that begin and end stay paired.
                invertedLevels_.resize(batch.clipDepth, false);
                invertedLevels_[batch.clipDepth - 1] = batch.inverted;
                continue;
            case CommandType::ClipContent:
                // Nothing to switch here: each drawing batch carries its own depth and mask flag,
                // from which applyStencil() sets the state.
                continue;
            case CommandType::ClipEnd:
                if (!invertedLevels_.empty() && batch.clipDepth >= 1) {
                    // Ending level 2 leaves one entry, so the next batches see only the level
                    // around it.
                    invertedLevels_.resize(batch.clipDepth - 1u);
                }
                continue;
            case CommandType::Quad:
            case CommandType::Triangles:
                break;
        }
        // Checked before any state is touched, so an empty batch costs no GL calls.
        if (batch.vertexCount == 0) {
            continue;
        }
        applyStencil(batch);
        useProgram(batch.program, batch.alphaThreshold);
        if (currentTexture_ != batch.texture) {
            gl().BindTexture(GL_TEXTURE_2D, batch.texture);
            currentTexture_ = batch.texture;
        }
        if (!(currentBlend_ == batch.blend)) {
            gl().BlendFunc(blendFactor(batch.blend.src), blendFactor(batch.blend.dst));
            currentBlend_ = batch.blend;
        }
        gl().DrawArrays(GL_TRIANGLES, static_cast<GLint>(batch.firstVertex),
                        static_cast<GLsizei>(batch.vertexCount));
        ++drawCalls;
    }
    // The last batch may have been a mask, with colour writes off. Opening everything again keeps
    // that state from limiting a later clear.
    gl().Disable(GL_STENCIL_TEST);
    gl().StencilMask(0xff);
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    stats_.commands = queue.commands().size();
    stats_.drawCalls = drawCalls;
    stats_.vertices = vertices.size();
}

// Only stores the path; draw() saves the picture once the next frame is done. A second request
// before that replaces the first.
void GlRenderer::requestScreenshot(const std::string& path) {
    screenshotPath_ = path;
    // The picture is taken while drawing: the next frame must draw.
    Director::getInstance().setNeedsRedraw();
}

void GlRenderer::setPartialRedraw(bool partial) {
    if (partial != partialRedraw_) {
        // Frames drawn under the other setting did not go through the kept picture, so comparing
        // against it would miss changes. Setting the same value again costs nothing.
        partialRedraw_ = partial;
        damage_.invalidate();
    }
}

void GlRenderer::setKeepsBackBuffer(bool keeps) {
    if (keeps != keepsBackBuffer_) {
        keepsBackBuffer_ = keeps;
        damage_.invalidate();
        if (keeps) {
            releaseOffscreen(frame_);  // the back buffer keeps the frame now
        }
    }
}

// Also records the rectangle, which drawKept() reads back to convert design units to pixels.
// drawFrame() sets the GL viewport directly and leaves the record alone.
void GlRenderer::setViewport(int x, int y, int width, int height) {
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    gl().Viewport(x, y, width, height);
}

void GlRenderer::draw(const RenderQueue& queue) {
    if (!ready_) {
        return;
    }
    auto start = std::chrono::steady_clock::now();
    const Size frameSize = Director::getInstance().getFrameSize();
    // Starts as the whole frame; drawKept() narrows it when less was redrawn.
    changed_ = PixelArea{0, 0, static_cast<int>(std::lround(frameSize.width)),
                         static_cast<int>(std::lround(frameSize.height))};
    if (keepsBackBuffer_) {
        // No kept picture to set up: the first frame is drawn whole into the
        // back buffer like any frame after invalidate().
        keptFrameStarted_ = true;
    }
    if (!keptFrameStarted_) {
        // The first frame goes straight to the window: making the kept
        // picture and copying it out compiles the driver's copy shaders (on
        // software GL as long as the frame itself), which can wait until
        // the window shows something. The next frame sets it up, drawn whole.
        keptFrameStarted_ = true;
        damage_.invalidate();
        if (partialRedraw_) {
            Director::getInstance().setNeedsRedraw();
        }
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        drawFrame(queue);
        stats_.redrawnFraction = 1.0;
    } else if (!drawKept(queue)) {
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        drawFrame(queue);
        stats_.redrawnFraction = 1.0;
    }
    // Finish waits until GL has completed the frame, so the time taken below then includes the
    // drawing itself, not just the issuing of commands.
    if (finishEachFrame_) {
        gl().Finish();
    }
    stats_.cpuMicroseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // Comes after the timing because it draws the queue a second time, offscreen, and that must
    // not count as frame time.
    if (!screenshotPath_.empty()) {
        saveScreenshot(queue);
    }
}

// Draws backdrop and design area into whichever framebuffer is bound: the window for draw(), the
// offscreen target for renderFrameToImage().
void GlRenderer::drawFrame(const RenderQueue& queue) {
    const Director& director = Director::getInstance();
    Size frame = director.getFrameSize();
    Size design = director.getDesignResolutionSize();
    Vec2 scale = director.getFrameScale();
    // The design area, scaled by the policy and centred in the frame
    // (larger than the frame on one axis under the no-border policy).
    float width = design.width * scale.x;
    float height = design.height * scale.y;
    const RenderQueue& backdrop = director.getBackdropQueue();
    const bool margins = !backdrop.commands().empty();
    if (margins) {
        // The whole frame first, then the design area on top without a clear.
        gl().Viewport(0, 0, static_cast<GLsizei>(std::lround(frame.width)),
                      static_cast<GLsizei>(std::lround(frame.height)));
        const Size area = director.getBackdropArea();
        // The backdrop's area is stretched over the whole frame. An axis without size falls back
        // to a scale of 1 to avoid dividing by zero.
        drawQueue(backdrop, area,
                  Vec2(area.width > 0.0f ? frame.width / area.width : 1.0f,
                       area.height > 0.0f ? frame.height / area.height : 1.0f));
    }
    // A design of 800 x 600 at scale 2 in a frame of 1920 x 1200 is 1600 wide and starts at x =
    // 160. At scale 2.4 it is 1440 high and starts at y = -120, so 120 pixels are cut off at the
    // top and at the bottom.
    gl().Viewport(static_cast<GLint>(std::lround((frame.width - width) / 2)),
                  static_cast<GLint>(std::lround((frame.height - height) / 2)),
                  static_cast<GLsizei>(std::lround(width)),
                  static_cast<GLsizei>(std::lround(height)));
    drawQueue(queue, design, scale, !margins);
}

// Redraws only what changed, in the back buffer or in frame_, and returns true when the window's
// framebuffer holds the frame. On false nothing was drawn and the caller must draw the whole frame
// itself.
bool GlRenderer::drawKept(const RenderQueue& queue) {
    const Director& frameDirector = Director::getInstance();
    const Size frame = frameDirector.getFrameSize();
    const Size designArea = frameDirector.getDesignResolutionSize();
    const Vec2 scale = frameDirector.getFrameScale();
    const int frameWidth = static_cast<int>(std::lround(frame.width));
    const int frameHeight = static_cast<int>(std::lround(frame.height));
    // With margins (a backdrop around the design area) every frame is drawn
    // whole.
    if (!partialRedraw_ || (!keepsBackBuffer_ && gl().BlitFramebuffer == nullptr) ||
        frameWidth <= 0 || frameHeight <= 0 ||
        !frameDirector.getBackdropQueue().commands().empty()) {
        // The caller now draws a frame that damage_ does not see. Without this, a later update()
        // would compare with an older queue than the last one drawn.
        damage_.invalidate();
        return false;
    }
    if (keepsBackBuffer_) {
        // A new size is a new back buffer: nothing of the old frame is in it.
        if (backBufferWidth_ != frameWidth || backBufferHeight_ != frameHeight) {
            backBufferWidth_ = frameWidth;
            backBufferHeight_ = frameHeight;
            damage_.invalidate();
        }
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        // Must be read before ensureOffscreen(), which stores the new size. A new buffer holds
        // nothing of the last frame, so it has to be drawn whole.
        const bool resized = frame_.width != frameWidth || frame_.height != frameHeight;
        if (!ensureOffscreen(frame_, frameWidth, frameHeight)) {
            partialRedraw_ = false;  // this driver cannot: draw whole frames from now on
            damage_.invalidate();
            return false;
        }
        if (resized) {
            damage_.invalidate();
        }
    }
    // The design area, scaled by the policy and centred in the frame.
    const float width = designArea.width * scale.x;
    const float height = designArea.height * scale.y;
    setViewport(static_cast<GLint>(std::lround((frame.width - width) / 2)),
                static_cast<GLint>(std::lround((frame.height - height) / 2)),
                static_cast<GLsizei>(std::lround(width)),
                static_cast<GLsizei>(std::lround(height)));
    const Size design = designArea;
    // Remembers the queue as drawn, so it runs once per frame and only after the checks above have
    // had their chance to invalidate.
    FrameDamage::Result damage = damage_.update(queue);
    // Taken from the rounded viewport rather than from the frame scale, so the damage is placed on
    // the pixels that are really drawn.
    const Vec2 pixelsPerUnit(static_cast<float>(viewport_[2]) / design.width,
                             static_cast<float>(viewport_[3]) / design.height);
    if (damage.kind == FrameDamage::Kind::Area) {
        // Design units to window pixels (GL's, y up), widened by two pixels
        // for filtering and rounding.
        const float sx = pixelsPerUnit.x;
        const float sy = pixelsPerUnit.y;
        // With a viewport at 0 and a scale of 2, damage from 10.3 to 20.5 becomes floor(20.6) - 2
        // = 18 to ceil(41) + 2 = 43. Clamping to the frame comes last.
        const int x0 =
            std::max(0, static_cast<int>(std::floor(viewport_[0] + damage.area.minX() * sx)) - 2);
        const int y0 =
            std::max(0, static_cast<int>(std::floor(viewport_[1] + damage.area.minY() * sy)) - 2);
        const int x1 = std::min(
            frameWidth, static_cast<int>(std::ceil(viewport_[0] + damage.area.maxX() * sx)) + 2);
        const int y1 = std::min(
            frameHeight, static_cast<int>(std::ceil(viewport_[1] + damage.area.maxY() * sy)) + 2);
        // Only the low edge is clamped to 0 and only the high edge to the frame, so damage to the
        // right of an 800 wide frame gives something like x0 = 900 and x1 = 800.
        if (x1 <= x0 || y1 <= y0) {
            damage.kind = FrameDamage::Kind::None;  // the change is off screen
        } else {
            // The whole queue is drawn again, but the scissor holds both the clear and the draws
            // to the damaged pixels. It must be off again before the copy below, since a blit is
            // scissored too.
            gl().Enable(GL_SCISSOR_TEST);
            gl().Scissor(x0, y0, x1 - x0, y1 - y0);
            drawQueue(queue, design, Vec2(sx, sy));
            gl().Disable(GL_SCISSOR_TEST);
            // A redrawn area of 200 x 150 in a frame of 800 x 600 gives 0.0625. The products are
            // taken as double, so they cannot overflow int.
            stats_.redrawnFraction = static_cast<double>(x1 - x0) * (y1 - y0) /
                                     (static_cast<double>(frameWidth) * frameHeight);
            changed_ = PixelArea{x0, y0, x1 - x0, y1 - y0};
        }
    } else if (damage.kind == FrameDamage::Kind::Whole) {
        drawQueue(queue, design, pixelsPerUnit);
        stats_.redrawnFraction = 1.0;
    }
    // A separate test rather than an else, because the Area case above can turn into None.
    if (damage.kind == FrameDamage::Kind::None) {
        stats_.redrawnFraction = 0.0;
        changed_ = PixelArea{};
    }
    if (keepsBackBuffer_) {
        return true;
    }
    // The copy is made even when nothing changed: a swapped back buffer has no defined contents,
    // so the window needs the full picture again. Both sizes are equal, which makes it pixel for
    // pixel.
    gl().BindFramebuffer(GL_READ_FRAMEBUFFER, frame_.framebuffer);
    gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl().BlitFramebuffer(0, 0, frameWidth, frameHeight, 0, 0, frameWidth, frameHeight,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// --- offscreen ---------------------------------------------------------------

void GlRenderer::releaseOffscreen(Offscreen& target) {
    // ensureOffscreen() creates the three objects together, so the framebuffer name stands for all
    // of them. The reset to zero makes a second release do nothing.
    if (target.framebuffer != 0) {
        gl().DeleteFramebuffers(1, &target.framebuffer);
        gl().DeleteRenderbuffers(1, &target.color);
        gl().DeleteRenderbuffers(1, &target.depthStencil);
    }
    target = Offscreen{};
}

// On success the target has the asked size and is left bound, ready to draw into. The same size is
// reused with its contents, which the kept frame depends on; another size replaces the buffers.
bool GlRenderer::ensureOffscreen(Offscreen& target, int width, int height) {
    if (target.framebuffer != 0 && width == target.width && height == target.height) {
        gl().BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        return true;
    }
    releaseOffscreen(target);
    gl().GenFramebuffers(1, &target.framebuffer);
    gl().GenRenderbuffers(1, &target.color);
    gl().GenRenderbuffers(1, &target.depthStencil);
    gl().BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl().BindRenderbuffer(GL_RENDERBUFFER, target.color);
    gl().RenderbufferStorage(GL_RENDERBUFFER, kOffscreenColorFormat, width, height);
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 target.color);
    gl().BindRenderbuffer(GL_RENDERBUFFER, target.depthStencil);
    gl().RenderbufferStorage(GL_RENDERBUFFER, kOffscreenDepthStencilFormat, width, height);
    // One combined buffer serves both attachment points. The stencil half is what clipping works
    // with.
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                 target.depthStencil);
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                 target.depthStencil);
    GLenum status = gl().CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("GL: offscreen buffer of %d x %d is incomplete (0x%04X)", width, height, status);
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        // Leaves the target empty, so a later call starts afresh instead of taking the broken
        // buffer for a usable one.
        releaseOffscreen(target);
        return false;
    }
    target.width = width;
    target.height = height;
    return true;
}

// Draws the queue at one pixel per design unit, without backdrop or frame scaling, and reads it
// back. Sides are rounded and limited to 8192; at that limit the pixels alone take 268435456
// bytes. The offscreen buffer stays for the next picture.
bool GlRenderer::renderToImage(const RenderQueue& queue, Size designSize, Image& out) {
    if (!ready_) {
        log("GL: cannot render to an image: the renderer is not ready");
        return false;
    }
    int width = static_cast<int>(std::lround(designSize.width));
    int height = static_cast<int>(std::lround(designSize.height));
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        log("GL: cannot render to an image of %d x %d", width, height);
        return false;
    }
    if (!ensureOffscreen(shot_, width, height)) {
        return false;
    }
    gl().Viewport(0, 0, width, height);
    drawQueue(queue, designSize,
              Vec2(static_cast<float>(width) / designSize.width,
                   static_cast<float>(height) / designSize.height));
    return readOffscreen(width, height, out);
}

// Gives the picture as the window shows it, in the frame's size and with the backdrop. No viewport
// is set here, as drawFrame() sets its own.
bool GlRenderer::renderFrameToImage(const RenderQueue& queue, Image& out) {
    if (!ready_) {
        log("GL: cannot render to an image: the renderer is not ready");
        return false;
    }
    const Size frame = Director::getInstance().getFrameSize();
    int width = static_cast<int>(std::lround(frame.width));
    int height = static_cast<int>(std::lround(frame.height));
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        log("GL: cannot render a frame of %d x %d", width, height);
        return false;
    }
    if (!ensureOffscreen(shot_, width, height)) {
        return false;
    }
    drawFrame(queue);
    return readOffscreen(width, height, out);
}

// Reads from the framebuffer that is bound, so it must follow the drawing directly. It binds the
// window's framebuffer again before it returns.
bool GlRenderer::readOffscreen(int width, int height, Image& out) {
    std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(height));
    // Rows without padding, so that each one is exactly `row` bytes long, as the copy below
    // assumes.
    gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows run bottom-up; pictures top-down. The frame is opaque.
    std::vector<std::uint8_t> flipped(pixels.size());
    // With a height of 3, row 0 of the picture comes from GL row 2.
    for (int y = 0; y < height; ++y) {
        std::memcpy(&flipped[static_cast<std::size_t>(y) * row],
                    &pixels[static_cast<std::size_t>(height - 1 - y) * row], row);
    }
    // Alpha is each fourth byte, from index 3. Blending changes it as well: a half transparent
    // shape over an opaque pixel leaves 0.5 * 0.5 + 1 * 0.5 = 0.75, which would make the saved
    // picture see-through there.
    for (std::size_t i = 3; i < flipped.size(); i += 4) {
        flipped[i] = 255;
    }
    return out.initWithRgba(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            std::move(flipped));
}

// The path is taken and cleared first, so a failure is logged once and not tried again on the next
// frame. screenshotOk_ turns true only after the file has been written.
void GlRenderer::saveScreenshot(const RenderQueue& queue) {
    std::string path = std::move(screenshotPath_);
    screenshotPath_.clear();
    Image image;
    screenshotOk_ = false;
    if (!renderToImage(queue, Director::getInstance().getDesignResolutionSize(), image)) {
        log("Screenshot: cannot draw the frame for '%s'", path.c_str());
        return;
    }
    std::string error;
    if (!writePng(path, image, error)) {
        log("Screenshot: cannot write '%s': %s", path.c_str(), error.c_str());
        return;
    }
    screenshotOk_ = true;
    log("Screenshot: saved %u x %u to '%s'", image.getWidth(), image.getHeight(), path.c_str());
}

}  // namespace engine::gl
