#include "server/core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <sys/time.h>

namespace mivo::server {

void Logger::line(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    timeval now{};
    gettimeofday(&now, nullptr);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));

    std::lock_guard<std::mutex> lock(mutex_);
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

}  // namespace mivo::server
