/*
 * Records a frame's commands in call order and stamps each with the clipping state of that moment.
 * maskLevels_ counts the true entries of clipStack_, so a command is part of a mask while at least
 * one enclosing level is still drawing its own. Each level runs through beginClip(),
 * beginClipContent() and endClip().
 */
#include "engine/render/RenderQueue.h"

namespace engine {

void RenderQueue::clear() {
    commands_.clear();
    vertices_.clear();
    clipStack_.clear();
    maskLevels_ = 0;
}

void RenderQueue::add(DrawCommand command) {
    command.mask = maskLevels_ > 0;
    command.clipDepth = static_cast<std::uint16_t>(clipStack_.size());
    commands_.push_back(command);
}

Vertex* RenderQueue::appendVertices(std::uint32_t count) {
    std::size_t first = vertices_.size();
    vertices_.resize(first + count);
    return vertices_.data() + first;
}

void RenderQueue::beginClip(const Node* node, float alphaThreshold, bool inverted) {
    DrawCommand c;
    c.type = CommandType::ClipBegin;
    c.alphaThreshold = alphaThreshold;
    c.inverted = inverted;
    c.node = node;
    // Read before the increment, because the command belongs to the surroundings: an outermost
    // ClipBegin has mask false and clipDepth 1.
    c.mask = maskLevels_ > 0;
    clipStack_.push_back(true);
    ++maskLevels_;
    c.clipDepth = static_cast<std::uint16_t>(clipStack_.size());
    commands_.push_back(c);
}

void RenderQueue::beginClipContent(const Node* node) {
    // A second call for the same level is ignored, or maskLevels_ would be decremented twice.
    if (clipStack_.empty() || !clipStack_.back()) {
        return;
    }
    clipStack_.back() = false;
    --maskLevels_;
    DrawCommand c;
    c.type = CommandType::ClipContent;
    c.node = node;
    c.mask = maskLevels_ > 0;
    c.clipDepth = static_cast<std::uint16_t>(clipStack_.size());
    commands_.push_back(c);
}

void RenderQueue::endClip(const Node* node) {
    if (clipStack_.empty()) {
        return;
    }
    // A level closed without beginClipContent() is still counted as a mask; left so, all later
    // commands would be marked as mask.
    if (clipStack_.back()) {
        --maskLevels_;
    }
    DrawCommand c;
    c.type = CommandType::ClipEnd;
    c.node = node;
    // Taken before the pop, so the depth equals that of the matching ClipBegin.
    c.clipDepth = static_cast<std::uint16_t>(clipStack_.size());
    clipStack_.pop_back();
    c.mask = maskLevels_ > 0;
    commands_.push_back(c);
}

void RenderQueue::assign(const RenderQueue& other) {
    commands_.assign(other.commands_.begin(), other.commands_.end());
    vertices_.assign(other.vertices_.begin(), other.vertices_.end());
    clipStack_.clear();
    maskLevels_ = 0;
}

}  // namespace engine
