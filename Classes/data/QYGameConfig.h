#pragma once
// QYGameConfig: the layout variant. GameApp stores 1 at launch; any thread
// may read it.

#include <atomic>

class QYGameConfig {
  public:
    static std::atomic<int> designType;
};
