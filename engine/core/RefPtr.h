/*
 * Owns one reference and gives it back when the handle is destroyed or reassigned. Copies retain;
 * moves take the pointer and leave the source null, with no change to the count. Copy and move
 * assignment build a temporary and swap, so the old object is released as the temporary ends.
 */
#pragma once
// RefPtr<T>: an owning handle that holds one reference on a Ref object.

#include <cstddef>
#include <utility>

namespace engine {

template <typename T>
class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    /// Retains `object` (it may be null).
    explicit RefPtr(T* object) : ptr_(object) {
        if (ptr_ != nullptr) {
            ptr_->retain();
        }
    }
    RefPtr(const RefPtr& other) : RefPtr(other.ptr_) {}
    RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <typename U>
    RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {}  // NOLINT(google-explicit-constructor)
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& other) {
        if (this != &other) {
            RefPtr(other).swap(*this);
        }
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        // Moving a handle onto itself is harmless: the temporary takes the pointer and the swap
        // brings it back.
        RefPtr(std::move(other)).swap(*this);
        return *this;
    }
    RefPtr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    /// Adopts an object whose reference the caller already owns (no retain).
    static RefPtr adopt(T* object) {
        // Skips the retaining constructor: a new object with count 1 would go to 2 and outlive its
        // last handle.
        RefPtr p;
        p.ptr_ = object;
        return p;
    }

    void reset(T* object = nullptr) {
        // Retained before the old one is released: if both are the same object with count 1, it
        // goes to 2 and back instead of being deleted.
        if (object != nullptr) {
            object->retain();
        }
        T* old = std::exchange(ptr_, object);
        if (old != nullptr) {
            old->release();
        }
    }
    void swap(RefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    // The handle must not be null here.
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.ptr_ == b.ptr_; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.ptr_ == nullptr; }

  private:
    T* ptr_ = nullptr;
};

}  // namespace engine
