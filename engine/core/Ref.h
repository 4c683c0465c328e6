#pragma once
// Ref: the intrusive, thread-safe reference count every shared engine object
// (nodes, scenes, records, actions) derives from.
//
// A new Ref starts with a count of 1, owned by whoever called `new`. Factories
// (`create…`) hand that reference to the autorelease pool, so the caller gets
// an object that lives until the end of the frame unless somebody retains it.
// retain/release may be called from any thread; autorelease only from the
// main thread (the pool belongs to the frame loop).

#include <atomic>
#include <cstdint>

namespace engine {

class Ref {
  public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    /// Any thread.
    void retain() const;
    /// Any thread. Deletes the object when the count reaches zero.
    void release() const;
    /// Main thread: one release at the end of the current frame. Returns this.
    Ref* autorelease();

    /// Any thread; a snapshot only.
    std::uint32_t getReferenceCount() const { return count_.load(std::memory_order_acquire); }

  protected:
    Ref() = default;
    virtual ~Ref();

  private:
    mutable std::atomic<std::uint32_t> count_{1};
};

/// Factory helper: `return engine::autoreleased(new T(...), ok)`; deletes and
/// returns null when `ok` is false (the object's init failed).
template <typename T>
T* autoreleased(T* object, bool ok = true) {
    if (object == nullptr) {
        return nullptr;
    }
    if (!ok) {
        object->release();
        return nullptr;
    }
    object->autorelease();
    return object;
}

}  // namespace engine
