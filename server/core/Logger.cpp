/*
 * Formats each line, decides by its format string whether this second still has room for it, and
 * writes it to standard error and the sink. Lines over the limit are only counted; the count comes
 * out when a later second brings another line() call, not by a timer.
 */
#include "server/core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <sys/time.h>

namespace mivo::server {
namespace {

int64_t steadySecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Formatting happens before the lock; text beyond 2047 bytes is cut. The report must precede
// admit(), which would move the kind into the current second and so hide its count from the
// report.
void Logger::line(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const int64_t second = steadySecond();
    std::lock_guard<std::mutex> lock(mutex_);
    reportLeftOut(second);
    if (admit(format, second)) {
        write(text);
    }
}

bool Logger::admit(const char* format, int64_t second) {
    if (perSecond_ <= 0) {
        return true;
    }
    // The key is the pointer, not the text, so a format must outlive its entry, as a literal does.
    Kind& kind = kinds_[format];
    if (kind.second != second) {
        kind.second = second;
        kind.written = 0;
    }
    if (kind.written < perSecond_) {
        ++kind.written;
        return true;
    }
    // With a limit of 50, 80 lines in one second leave 30 here, yet the kind is counted once.
    if (kind.leftOut++ == 0) {
        ++leftOutKinds_;
    }
    return false;
}

void Logger::reportLeftOut(int64_t second) {
    if (leftOutKinds_ == 0 || second == reportedSecond_) {
        return;
    }
    reportedSecond_ = second;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind& kind = it->second;
        if (kind.leftOut > 0 && kind.second < second) {
            char text[2048];
            std::snprintf(text, sizeof text, "%d more lines like \"%.200s\" left out of the log",
                          kind.leftOut, it->first);
            kind.leftOut = 0;
            --leftOutKinds_;
            write(text);
        }
        // Kinds from earlier seconds hold nothing worth keeping.
        it = kind.second < second && kind.leftOut == 0 ? kinds_.erase(it) : std::next(it);
    }
}

// Runs under the mutex, so a sink must not call back into the logger.
void Logger::write(const char* text) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    if (!quiet_) {
        std::fprintf(stderr, "%s mivo-server %s\n", stamp, text);
    }
    if (sink_) {
        sink_(text);
    }
}

void Logger::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void Logger::setRateLimit(int perSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    perSecond_ = perSecond;
}

}  // namespace mivo::server
