#pragma once
// AccountLogin: the login of a game that holds its own account
// (docs/accounts.md). The client asks for a challenge, then signs the
// challenge, the address it dialled and its uid with the device key, and
// proves the account ("<#PROVE#>"), makes one ("<#NEW_ACCOUNT#>") or joins
// one by a link code ("<#USE_LINK#>") before "<#CONNECT#>". Until then the
// connection holds every other send (QYBNSocketUitl::holdSends), so the
// lobby's requests and a fight's rejoin leave after the proof.
//
// In the compatibility mode (a uid was given) none of this runs: the login
// is the phone's "<#CONNECT#>" and uid alone.
//
// Threads: main thread, but for the on... calls' `connection` arguments,
// which the receive thread read (QYBNSocketUitl::connectionId) before
// queueing the call; a reply for a connection that is gone is dropped.
// loginsStopped may be read from any thread.

#include <cstdint>
#include <string>

class AccountLogin {
  public:
    /// The challenge request's version.
    static constexpr int kVersion = 1;
    static constexpr std::size_t kChallengeBytes = 32;
    static constexpr std::size_t kLinkCodeLetters = 8;

    enum class Mode { Compatibility, Keys };
    /// Start-up. Compatibility unless set.
    static void setup(Mode mode);
    static bool usesKeys();
    /// The address the proofs name instead of the "host:port" dialled (a
    /// page: its location.host, which the server knows it by); empty: the
    /// dialled one.
    static void setSignedAddress(const std::string& address);

    /// The next login links this device with `typed` (as typed: case,
    /// spaces and dashes do not matter) instead of proving its account.
    static void useLinkCode(const std::string& typed);
    static bool hasLinkCode();

    /// Just connected to `address` ("host:port" as configured): holds the
    /// sends and asks for a challenge.
    static void begin(const std::string& address);

    // The server's answers, read on the receive thread.
    static void onChallenge(std::uint64_t connection, const std::string& challenge);
    static void onProved(std::uint64_t connection, int uid);
    static void onAccountMade(std::uint64_t connection, int uid);
    static void onLinked(std::uint64_t connection, int uid);
    static void onLinkRefused(std::uint64_t connection, int reason);
    static void onProofRefused(std::uint64_t connection, int reason);
    /// Any thread (the receive thread, at once: the close follows it).
    static void onKicked(int reason);

    /// Any thread: the server sent this device away (signed in elsewhere,
    /// signed out, its key unknown): no login happens by itself until a
    /// person asks (resumeLogins).
    static bool loginsStopped();
    /// Why: kSignedInElsewhere or kSignedOut (0 while not stopped).
    static int stopReason();
    static void resumeLogins();
    static constexpr int kSignedInElsewhere = 1;
    static constexpr int kSignedOut = 2;

    /// The bytes the device signs (docs/accounts.md, "The proof").
    static std::string signedMessage(const std::string& challenge, const std::string& address,
                                     int uid);
    /// A typed code in the form the server compares: upper case, no spaces
    /// or dashes.
    static std::string normalizedCode(const std::string& typed);
    /// The reason words of "<#LINK_REFUSED#>" (`unknown`, `expired`,
    /// `used`, `limit`); "reason N" for another number.
    static std::string linkRefusalName(int reason);

    /// Tests: back to the compatibility mode, no code, logins allowed.
    static void resetForTest();
};
