#pragma once
// The server's log: one printf-style line per call, with a UTC timestamp, to
// standard error (standard output carries only the "listening" line). Any
// thread may call line(); lines never interleave. Lines of one kind (one
// format string) beyond a rate per second are counted instead of written,
// so hostile clients cannot fill the disk with one repeated complaint.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mivo::server {

class Logger {
  public:
    using Sink = std::function<void(std::string_view line)>;

    /// Lines go to standard error unless `quiet`; tests keep them quiet and
    /// read them through a sink.
    explicit Logger(bool quiet = false) : quiet_(quiet) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Also hand every line (without timestamp) to `sink`; empty removes it.
    void setSink(Sink sink);
    /// At most `perSecond` lines of one format in each second; 0: no limit.
    void setRateLimit(int perSecond);

  private:
    struct Kind {
        int64_t second = -1;
        int written = 0;
        int leftOut = 0;
    };
    /// Whether a line of `format` may be written now; counts it either way.
    bool admit(const char* format, int64_t second);
    /// One line per kind that had lines left out in an earlier second.
    void reportLeftOut(int64_t second);
    void write(const char* text);

    std::mutex mutex_;
    bool quiet_;
    int perSecond_ = 0;
    int64_t reportedSecond_ = -1;
    int leftOutKinds_ = 0;
    std::unordered_map<const char*, Kind> kinds_;
    Sink sink_;
};

}  // namespace mivo::server
