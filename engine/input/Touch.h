#pragma once
// Touch: the one touch the dispatcher follows, in design coordinates.
// A value handed to listeners; main thread.

#include "engine/math/Vec2.h"

namespace engine {

class Touch {
  public:
    int getId() const { return id_; }
    Vec2 getLocation() const { return location_; }
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }

  private:
    friend class TouchDispatcher;
    int id_ = 0;
    Vec2 location_;
    Vec2 previous_;
    Vec2 start_;
};

}  // namespace engine
