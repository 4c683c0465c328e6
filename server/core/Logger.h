#pragma once
// The server's log: one printf-style line per call, with a UTC timestamp, to
// standard error (standard output carries only the "listening" line). Any
// thread may call line(); lines never interleave.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace mivo::server {

class Logger {
  public:
    using Sink = std::function<void(std::string_view line)>;

    /// Lines go to standard error unless `quiet`; tests keep them quiet and
    /// read them through a sink.
    explicit Logger(bool quiet = false) : quiet_(quiet) {}

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Also hand every line (without timestamp) to `sink`; empty removes it.
    void setSink(Sink sink);

  private:
    std::mutex mutex_;
    bool quiet_;
    Sink sink_;
};

}  // namespace mivo::server
