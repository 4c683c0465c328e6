#pragma once
// QYLoginBackoff: what the game does when its logins keep failing the same
// quick way. A server that answers every login with a bad length, a count
// past the bound or a tag the game does not know would otherwise be
// reconnected to as fast as the disconnect alert can be answered.
//
// A login fails quickly when its connection ends, within kQuickFailureMs of
// the login, after the stream went out of step. Up to kFailuresBeforeBackoff
// such failures in a row change nothing (each lost connection is handled as
// usual). From then on the lobby retries by itself, waiting 1, 2, 4, 8, 16
// and 30 seconds (one round), and only after the last of them shows the
// disconnect alert; the alert's button retries at once and starts a new
// round. A login whose connection ends any other way (it held longer, or
// it ended without a protocol error) clears the count. A connection that
// could not be made at all is no login and changes nothing.
//
// A plain value; the transport keeps the one instance under its lock.

#include <cstdint>

class QYLoginBackoff {
  public:
    static constexpr int kFailuresBeforeBackoff = 5;
    static constexpr std::int64_t kQuickFailureMs = 5000;
    static constexpr int kFirstDelaySeconds = 1;
    static constexpr int kMaxDelaySeconds = 30;

    enum class Next {
        AsUsual,     ///< the usual rules for a lost connection (the alert)
        RetryLater,  ///< retry by itself after the delay, without the alert
    };

    /// A connection that had logged in at `loginMs` ended at `endMs`, out of
    /// step or not.
    void connectionEnded(std::int64_t loginMs, std::int64_t endMs, bool outOfStep);
    /// What to do about the connection just lost; RetryLater fills
    /// `delaySeconds` and uses up one wait of the round.
    Next next(int& delaySeconds);
    /// A person asked for the retry: the next back-off round starts again
    /// from the first wait.
    void startRound() { lastDelay_ = 0; }

    int failuresInRow() const { return failuresInRow_; }

  private:
    int failuresInRow_ = 0;
    int lastDelay_ = 0;  ///< seconds of the round's last wait; 0: none yet
};
