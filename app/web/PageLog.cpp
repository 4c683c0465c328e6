/*
 * Holds log lines in a bounded queue until printing is switched on, then passes each new line
 * straight to print_. One mutex guards the queue and the switch.
 */
#include "app/web/PageLog.h"

#include <algorithm>
#include <utility>

PageLog::PageLog(Print print, std::size_t kept) : print_(std::move(print)), bound_(kept) {}

void PageLog::add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (printing_) {
        print_(line);
        return;
    }
    // With a bound of 0 the size test below would hold for an empty deque and pop from it.
    if (bound_ == 0) {
        return;
    }
    if (lines_.size() == bound_) {
        lines_.pop_front();
    }
    lines_.push_back(line);
}

void PageLog::printAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (printing_) {
        return;
    }
    // The lock is held throughout, so lines from other threads follow the kept ones; print_ must
    // not call back into this object.
    printing_ = true;
    for (const std::string& line : lines_) {
        print_(line);
    }
    lines_.clear();
}

bool PageLog::printing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return printing_;
}

std::vector<std::string> PageLog::kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

bool PageLog::takeLogArgument(std::vector<std::string>& args) {
    bool on = false;
    auto isLog = [&on](const std::string& arg) {
        // With several, the last decides: "--log=1" then "--log=0" gives false.
        if (arg == "--log" || arg.rfind("--log=", 0) == 0) {
            on = arg == "--log" || arg == "--log=1";
            return true;
        }
        return false;
    };
    args.erase(std::remove_if(args.begin(), args.end(), isLog), args.end());
    return on;
}
