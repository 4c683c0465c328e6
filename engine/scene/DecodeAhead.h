#pragma once
// DecodeAhead: decodes the pictures a node tree would draw now (its visible
// nodes' pictures still waiting to be decoded) on worker threads, while the
// main thread does something slow that needs none of them, such as opening
// the window and its GL context before the first screen can be drawn.
//
//     StartScene* first = StartScene::create();
//     engine::DecodeAhead ahead(*first);
//     openWindow();          // the pictures decode meanwhile
//     ahead.finish();        // before anything draws the tree
//
// Until finish() (or the destructor) returns, the main thread must neither
// draw the tree nor touch its pictures. The tree is visited once at
// construction (so its texts are laid out then). Where threads are scarce
// (the browser build) nothing is decoded ahead: the first frame decodes as
// before.

#include <thread>
#include <vector>

#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"

namespace engine {

class Node;

class DecodeAhead {
  public:
    explicit DecodeAhead(Node& root);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    /// Waits until every picture is decoded.
    void finish();
    /// The pictures decoded ahead (visible, not yet decoded at construction).
    std::size_t pictureCount() const { return count_; }

  private:
    std::vector<RefPtr<Texture>> pictures_;  // held until finished
    std::size_t count_ = 0;
    std::thread worker_;
};

}  // namespace engine
