#pragma once
// Process: a child program for the end-to-end tests — its standard output
// read line by line with a deadline, its standard error kept in a file, and
// its end (or a signal to it) awaited with a deadline. The child is killed
// when the object goes.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class Process {
  public:
    /// Starts `argv[0]` with `argv`; `stderrPath` receives its standard error.
    Process(const std::vector<std::string>& argv, const std::string& stderrPath);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    /// The next line of standard output, or nothing when the output ended or
    /// the wait ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    /// Lines until one starts with `prefix` (which is returned); every line
    /// read is appended to `seen`.
    std::optional<std::string> readUntil(const std::string& prefix,
                                         std::chrono::milliseconds timeout,
                                         std::vector<std::string>& seen);
    /// Reads the rest of the output, then waits for the end; the exit status,
    /// or nothing (killed by a signal, or still running after the wait).
    std::optional<int> wait(std::chrono::milliseconds timeout, std::vector<std::string>& seen);
    void signal(int number);

  private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool ended_ = false;
    std::optional<int> status_;
};

/// The whole content of a file ("" when unreadable).
std::string readFile(const std::string& path);

}  // namespace e2e
