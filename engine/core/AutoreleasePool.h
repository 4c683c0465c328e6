#pragma once
// AutoreleasePool: the objects handed out by factories during a frame; the
// Director drains it as the last step of every frame. Main thread only.

#include <vector>

namespace engine {

class Ref;

class AutoreleasePool {
  public:
    static AutoreleasePool& instance();

    void add(Ref* object);
    /// Releases every object added so far, once per add. Objects released
    /// during the drain may add new ones; those wait for the next drain.
    void drain();
    bool contains(const Ref* object) const;
    std::size_t size() const { return objects_.size(); }

  private:
    std::vector<Ref*> objects_;
    std::vector<Ref*> draining_;
};

}  // namespace engine
