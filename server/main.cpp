// mivo-server: the game server. See docs/server.md for the options.
#include <cstdio>
#include <string>

#include <sys/resource.h>

#include "server/app/Server.h"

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
    raiseDescriptorLimit();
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
