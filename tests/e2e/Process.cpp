/*
 * Runs a child program with a pipe on its standard output and a file for its standard error.
 * readLine is the one place that reads the pipe; readUntil and wait call it in loops, and text
 * past a newline stays in buffer_ for the next call. wait drains the output before it reaps the
 * child. Once the end is stored in status_, signal and the destructor leave the pid alone.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

Process::Process(const std::vector<std::string>& argv, const std::string& stderrPath) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers go into the strings of `argv`, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end, or the read end would never report the
    // end of the output.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    pid_ = pid;
}

Process::~Process() {
    // A reaped pid may already belong to another process, so only a child without a status is
    // killed.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

void Process::signal(int number) {
    if (pid_ > 0 && !status_) {
        kill(pid_, number);
    }
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer comes before the pipe: after a chunk "a\nb\nc", two calls return "a" and "b"
        // without reading, and "c" waits for its newline.
        std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        if (ended_ || out_ < 0) {
            return std::nullopt;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            ended_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

std::optional<std::string> Process::readUntil(const std::string& prefix,
                                              std::chrono::milliseconds timeout,
                                              std::vector<std::string>& seen) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        std::optional<std::string> line = readLine(left);
        if (!line) {
            return std::nullopt;
        }
        seen.push_back(*line);
        if (line->rfind(prefix, 0) == 0) {
            return line;
        }
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout,
                                 std::vector<std::string>& seen) {
    const auto deadline = Clock::now() + timeout;
    // The output is drained first because a child blocked on a full pipe could not exit.
    while (!ended_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        if (std::optional<std::string> line = readLine(left)) {
            seen.push_back(*line);
        }
    }
    while (!status_) {
        int raw = 0;
        // WNOHANG keeps this a poll every 10 ms, so the deadline still holds for a child that
        // closed its output but runs on.
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            if (WIFEXITED(raw)) {
                status_ = WEXITSTATUS(raw);
            } else {
                // Exit statuses are 0 to 255, so -1 can stand for an end by signal.
                status_ = -1;
            }
            break;
        }
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (*status_ < 0) {
        return std::nullopt;
    }
    return status_;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
