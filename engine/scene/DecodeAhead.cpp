#include "engine/scene/DecodeAhead.h"

#include <algorithm>
#include <system_error>

#include "engine/base/Director.h"
#include "engine/render/AffineTransform.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/Node.h"
#include "engine/scene/PictureScales.h"

namespace engine {

DecodeAhead::DecodeAhead(Node& root) {
#ifndef __EMSCRIPTEN__
    // A few threads are done long before the window is: more would only
    // compete with it for the memory manager.
    constexpr std::size_t kThreads = 3;
    // What a frame would draw now is what the first frame needs, at the
    // size the frame expected now draws it (a picture drawn small is
    // decoded straight into its reduced copy).
    RenderQueue queue;
    root.visit(queue, AffineTransform::identity(), 255);
    PictureScales().fit(queue, Director::getInstance().getFrameScale());
    std::vector<const Texture*> pending;
    for (const DrawCommand& c : queue.commands()) {
        if (c.texture != nullptr && c.texture->hasPendingPixels() &&
            std::find(pending.begin(), pending.end(), c.texture) == pending.end()) {
            pending.push_back(c.texture);
            pictures_.emplace_back(const_cast<Texture*>(c.texture));
        }
    }
    if (pending.empty()) {
        return;
    }
    try {
        worker_ = std::thread([pending] { Texture::decodePendingTogether(pending, kThreads); });
        count_ = pending.size();
    } catch (const std::system_error&) {
        pictures_.clear();  // no thread: the first frame decodes them
    }
#else
    (void)root;
#endif
}

DecodeAhead::~DecodeAhead() {
    finish();
}

void DecodeAhead::finish() {
    if (worker_.joinable()) {
        worker_.join();
    }
    pictures_.clear();
}

}  // namespace engine
