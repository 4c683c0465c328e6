/*
 * Records each drawn frame instead of rendering it, then answers queries from that record. draw()
 * replaces the previous frame along with the references that keep its textures and programs alive.
 * The picture queries form a chain: pictures() turns commands into DrawnPicture values,
 * visiblePictures() filters them, and the find and count methods search the result, rebuilding it
 * on each call. Program links go into a separate list that grows across frames.
 */
#include "engine/backend/headless/HeadlessRenderer.h"

#include "engine/core/Log.h"

namespace engine {

void HeadlessRenderer::draw(const RenderQueue& queue) {
    last_.assign(queue);
    textures_.clear();
    programs_.clear();
    for (const DrawCommand& c : last_.commands()) {
        if (c.texture != nullptr) {
            // RefPtr needs a non-const object to count references on, while the command holds a
            // const pointer. A texture used by several commands is listed once per command.
            textures_.emplace_back(const_cast<Texture*>(c.texture));
            if (releasePixelsAfterDraw_) {
                textures_.back()->releasePixels();
            }
        }
        if (c.program != nullptr) {
            programs_.emplace_back(const_cast<GLProgram*>(c.program));
        }
    }
    ++frames_;
}

bool HeadlessRenderer::linkProgram(GLProgram& program) {
    LinkRecord record;
    record.program = &program;
    record.vertexFile = program.getVertexFile();
    record.fragmentFile = program.getFragmentFile();
    record.attributes = program.getAttributeBindings();
    record.ok = true;
    if (program.getVertexSource().empty()) {
        log("HeadlessRenderer: vertex shader '%s' is empty", record.vertexFile.c_str());
        record.ok = false;
    }
    if (program.getFragmentSource().empty()) {
        log("HeadlessRenderer: fragment shader '%s' is empty", record.fragmentFile.c_str());
        record.ok = false;
    }
    // A failed link skips this block, so the program keeps the uniform locations and handle it had
    // before.
    if (record.ok) {
        // A uniform "exists" when a shader names it, as a GL linker would
        // report an unused one as absent.
        auto locate = [&](const char* name) {
            return program.getVertexSource().find(name) != std::string::npos ||
                   program.getFragmentSource().find(name) != std::string::npos;
        };
        // Locations are fixed at 0 for the matrix and 1 for the sampler; -1 is GL's value for an
        // absent uniform.
        program.setUniformLocation(GLProgram::kUniformMvpMatrix,
                                   locate(GLProgram::kUniformNameMvpMatrix) ? 0 : -1);
        program.setUniformLocation(GLProgram::kUniformSampler,
                                   locate(GLProgram::kUniformNameSampler) ? 1 : -1);
        // Handles count up from 1, so 0 can mean "none yet". Linking the same program again keeps
        // its handle.
        if (program.getBackendHandle() == 0) {
            program.setBackendHandle(nextHandle_++, nullptr);
        }
    }
    // Failed links are recorded too, so linkCount() counts attempts, not successes.
    links_.push_back(std::move(record));
    return links_.back().ok;
}

unsigned HeadlessRenderer::takeError() {
    // Reading clears the error, so an injected code is reported once and the next call returns 0.
    unsigned e = pendingError_;
    pendingError_ = 0;
    return e;
}

std::vector<DrawnPicture> HeadlessRenderer::pictures() const {
    std::vector<DrawnPicture> out;
    const auto& commands = last_.commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const DrawCommand& c = commands[i];
        if (c.type != CommandType::Quad || c.mask) {
            continue;
        }
        DrawnPicture p;
        p.textureObject = c.texture;
        if (c.texture != nullptr) {
            p.texture = c.texture->getKey();
        }
        p.bounds = c.transform.applyToRect(c.rect);
        p.centre = Vec2(p.bounds.minX() + p.bounds.size.width / 2,
                        p.bounds.minY() + p.bounds.size.height / 2);
        p.textureRect = c.textureRect;
        p.opacity = c.color.a;
        p.color = Color3B{c.color.r, c.color.g, c.color.b};
        p.program = c.program;
        p.node = c.node;
        // The index counts skipped commands as well: for ClipBegin, a mask quad and a plain quad,
        // the plain quad gets order 2. Orders can have gaps but always increase.
        p.order = i;
        p.clipDepth = c.clipDepth;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<DrawnPicture> HeadlessRenderer::visiblePictures() const {
    std::vector<DrawnPicture> out;
    // The loop keeps the temporary vector alive until it ends, so its elements can be moved out.
    for (DrawnPicture& p : pictures()) {
        if (p.opacity > 0 && p.bounds.size.width > 0 && p.bounds.size.height > 0) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

std::optional<DrawnPicture> HeadlessRenderer::findVisible(const std::string& key) const {
    std::optional<DrawnPicture> found;
    // The search runs to the end rather than stopping at the first match, because the last match
    // is the front-most.
    for (DrawnPicture& p : visiblePictures()) {
        if (p.texture == key) {
            found = std::move(p);  // later is in front
        }
    }
    return found;
}

std::size_t HeadlessRenderer::countVisible(const std::string& key) const {
    std::size_t n = 0;
    for (const DrawnPicture& p : visiblePictures()) {
        n += p.texture == key ? 1 : 0;
    }
    return n;
}

std::optional<DrawnPicture> HeadlessRenderer::findVisibleOf(const Node* node) const {
    std::optional<DrawnPicture> found;
    for (DrawnPicture& p : visiblePictures()) {
        if (p.node == node) {
            found = std::move(p);
        }
    }
    return found;
}

std::size_t HeadlessRenderer::geometryCount() const {
    std::size_t n = 0;
    for (const DrawCommand& c : last_.commands()) {
        n += (c.type == CommandType::Triangles && !c.mask) ? 1 : 0;
    }
    return n;
}

std::size_t HeadlessRenderer::drawCount() const {
    std::size_t n = 0;
    for (const DrawCommand& c : last_.commands()) {
        // Masks count here, unlike in geometryCount(), since they are drawn as well, into the
        // stencil.
        n += (c.type == CommandType::Quad || c.type == CommandType::Triangles) ? 1 : 0;
    }
    return n;
}

std::size_t HeadlessRenderer::linkCount(const GLProgram* program) const {
    std::size_t n = 0;
    for (const LinkRecord& r : links_) {
        n += r.program == program ? 1 : 0;
    }
    return n;
}

}  // namespace engine
