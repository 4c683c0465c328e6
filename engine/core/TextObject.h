#pragma once
// TextObject: a shared, reference-counted text, the object that notifications
// carry when their value is a number or a word. Immutable after creation, so
// any thread may read it.

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

namespace engine {

class TextObject : public Ref {
  public:
    /// Main thread: under deferred release (end of frame).
    static TextObject* create(std::string text);
    /// Any thread: owned by the returned handle.
    static RefPtr<TextObject> createShared(std::string text);
    /// Any thread: the decimal text of `value` ("%d").
    static RefPtr<TextObject> createWithInt(int value);

    const std::string& getString() const { return text_; }
    /// The text read back as a decimal int: 0 when it is not a number,
    /// clamped to the int range.
    int intValue() const;

  private:
    explicit TextObject(std::string text) : text_(std::move(text)) {}
    ~TextObject() override = default;

    const std::string text_;
};

}  // namespace engine
