// mivo-server: the game server. See docs/server.md for the options.
#include <cstdio>
#include <string>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "server/app/Server.h"
#include "server/app/LinkCodeCommand.h"

namespace {

// Thousands of clients need thousands of descriptors; take what the hard
// limit allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The kernel's descriptor table doubles as descriptors are opened, and in a
// process with threads each doubling waits for an RCU grace period inside
// accept(): 30-100 ms on a virtual machine, seven times on the way to 19 000
// connections, each a stall of every player's answers. Grown to its full
// size now, while this is the only thread, it never grows again.
void growDescriptorTable(const mivo::server::ServerOptions& options) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) {
        return;
    }
    const long long wanted =
        static_cast<long long>(options.maxConnections) + 2LL * options.httpMaxConnections + 64;
    const long long highest =
        std::min<long long>(wanted, static_cast<long long>(limit.rlim_cur) - 1);
    const int probe = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (probe >= 0) {
        ::close(probe);
    }
}

}  // namespace

int main(int argc, char** argv) {
    mivo::server::ServerOptions options;
    std::string error;
    switch (mivo::server::parseOptions(argc, argv, options, error)) {
        case mivo::server::ParseOutcome::Help:
            std::fputs(mivo::server::optionsHelp().c_str(), stdout);
            return 0;
        case mivo::server::ParseOutcome::Error:
            std::fprintf(stderr, "mivo-server: %s\n", error.c_str());
            return 2;
        case mivo::server::ParseOutcome::Run:
            break;
    }
    if (options.makeLinkCodeFor != 0) {
        return mivo::server::makeLinkCode(options);
    }
    raiseDescriptorLimit();
    growDescriptorTable(options);
    mivo::server::Server server(options);
    if (!server.start(error)) {
        std::fprintf(stderr, "mivo-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", mivo::server::listeningLine(server.ports()).c_str());
    std::fflush(stdout);
    server.run(true);
    return 0;
}
