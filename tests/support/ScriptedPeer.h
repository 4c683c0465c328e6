#pragma once
// ScriptedPeer: the server side of a wire test, a LoopbackPeer whose test
// fails when it cannot listen and which checks the exact bytes the client
// sends: the test accepts the client, expects its bytes, sends bytes back.
// Every wait is bounded.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/WireBytes.h"

namespace mivo::test {

class ScriptedPeer : public LoopbackPeer {
  public:
    ScriptedPeer() {
        if (!listening()) {
            ADD_FAILURE() << "scripted peer cannot listen on loopback: " << std::strerror(errno);
        }
    }

    /// The next bytes are exactly `bytes`.
    ::testing::AssertionResult expect(const std::string& bytes) {
        std::string got = read(bytes.size());
        if (got == bytes) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "expected [" << hex(bytes) << "] got [" << hex(got) << "]";
    }

  private:
    static std::string hex(const std::string& bytes) {
        std::string out;
        char b[4];
        for (unsigned char c : bytes) {
            std::snprintf(b, sizeof b, "%02x ", c);
            out += b;
        }
        return out;
    }
};

}  // namespace mivo::test
