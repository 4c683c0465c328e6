#pragma once

// The server's one door to Boost.Asio. Every file names the library as
// `asio::` through this header, so the choice between Boost's and the
// standalone copy stays in one place, and Beast (which needs Boost's) can
// share the same io_context and sockets.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/system/error_code.hpp>

namespace boost::asio {
// Boost.Asio reports boost::system::error_code; the standalone library spelt
// it asio::error_code, and the server's handlers keep that spelling.
using error_code = boost::system::error_code;
}  // namespace boost::asio

namespace asio = boost::asio;
