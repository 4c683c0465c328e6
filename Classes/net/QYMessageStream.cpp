#include "net/QYMessageStream.h"

#include "engine/core/Log.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYMessageDispatcher.h"

namespace {

thread_local QYMessageStream* t_active = nullptr;

// Makes a stream the source of this thread's receive primitives for a scope.
class ActiveScope {
  public:
    explicit ActiveScope(QYMessageStream* stream) : previous_(t_active) { t_active = stream; }
    ~ActiveScope() { t_active = previous_; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

  private:
    QYMessageStream* previous_;
};

// Kept bytes of dispatched messages are dropped once they are this many.
constexpr std::size_t kCompactBytes = 64 * 1024;

}  // namespace

QYMessageStream* QYMessageStream::active() {
    return t_active;
}

std::optional<std::string> QYMessageStream::take(int size) {
    if (ended_ || cut_ || size <= 0) {
        return std::nullopt;
    }
    const auto wanted = static_cast<std::size_t>(size);
    if (bytes_.size() - read_ < wanted) {
        cut_ = true;
        return std::nullopt;
    }
    std::string out = bytes_.substr(read_, wanted);
    read_ += wanted;
    return out;
}

bool QYMessageStream::feed(std::string_view bytes) {
    if (ended_) {
        return false;
    }
    bytes_.append(bytes);
    ActiveScope scope(this);
    while (!ended_ && pending() > 0) {
        read_ = consumed_;
        cut_ = false;
        std::string tag = QYBNSocketUitl::receiveStr();
        if (cut_) {
            break;
        }
        const bool known = QYMessageDispatcher::dispatch(tag);
        if (cut_) {
            break;  // read again from its tag when more bytes are there
        }
        consumed_ = read_;
        if (!known && !ended_) {
            // As on the receive thread: the unknown tag's fields will be read
            // as tags; the conversation is out of step from here on.
            QYBNSocketUitl::noteOutOfStep();
        }
    }
    cut_ = false;
    if (consumed_ >= kCompactBytes || consumed_ == bytes_.size()) {
        bytes_.erase(0, consumed_);
        consumed_ = 0;
    }
    read_ = consumed_;
    return !ended_;
}
