#pragma once
// PageLog: where the game's log lines go in a page. A match logs a thousand
// lines and more (most of them heartbeats); in a browser's console they
// slow the page and bury what matters. So they are kept in a bounded buffer
// of the most recent lines, and reach the console only when the address
// asks for it (`log=1`: every line as it comes, after the ones kept so
// far). What the page itself says ("web: …"), the built-in player's lines
// and the browser's own warnings and errors are not log lines and always
// reach the console.
//
// Any thread (a log line may come from the receive thread).

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PageLog {
  public:
    using Print = std::function<void(const std::string& line)>;

    static constexpr std::size_t kKeptLines = 2000;

    /// `print` writes one line to the console.
    PageLog(Print print, std::size_t kept = kKeptLines);

    /// Takes one line: kept (the oldest leaves past the bound), printed when on.
    void add(const std::string& line);
    /// From now on every line reaches the console; the kept ones go first.
    void printAll();
    bool printing() const;
    std::vector<std::string> kept() const;

    /// Removes a "--log=…" (or bare "--log") from the arguments: true when
    /// it asked for the lines (`1`).
    static bool takeLogArgument(std::vector<std::string>& args);

  private:
    Print print_;
    std::size_t bound_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool printing_ = false;
};
