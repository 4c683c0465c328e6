#pragma once

// TLS streams for the web side, through the same alias as server/net/Asio.h.

#include "server/net/Asio.h"

#include <boost/asio/ssl.hpp>
