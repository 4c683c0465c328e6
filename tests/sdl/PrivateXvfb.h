#pragma once
// A private X server for a test: Xvfb on a free display, ended with the
// test.

#include <sys/types.h>

#include <string>

namespace sdltest {

/// A private X server; its display number comes back through -displayfd.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    /// Empty when the server did not start.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace sdltest
