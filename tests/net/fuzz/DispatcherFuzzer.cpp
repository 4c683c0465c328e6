// libFuzzer target: the receive loop and dispatcher fed any bytes through a
// socket pair, as a server would send them, until the stream ends.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/core/Log.h"
#include "net/QYBNSocketUitl.h"

// The dispatcher logs most messages; the lines are not what is tested here.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    engine::setLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    std::thread server([&] {
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;  // the client ended the connection (a bad length or count)
            }
            sent += static_cast<std::size_t>(n);
        }
        ::close(pair[1]);
    });
    QYBNSocketUitl::serveConnectedSocket(pair[0]);  // closes pair[0] when the loop ends
    server.join();
    return 0;
}
