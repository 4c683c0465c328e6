#pragma once
// Log: printf-style, one line per call. Lines go to standard error (the
// desktop) unless a sink is installed; tests install a capture sink.
// Any thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// Writes one line: formats, strips one trailing newline, appends one.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
/// Replaces the sink (null restores standard error). Returns the old one.
LogSink setLogSink(LogSink sink);

/// Collects every line logged while it lives; restores the old sink after.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
    void clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
    LogSink previous_;
};

}  // namespace engine
