#pragma once
// AccountGameServer: a game server of the test's own that speaks the
// account messages of docs/accounts.md as a `keys` server does, for the
// end-to-end tests of the game's login while the real server's side is
// built elsewhere. It checks each proof for real (Ed25519 over the
// challenge, the address it was dialled at and the uid), makes accounts,
// links devices by code, tells and closes a replaced or signed-out
// connection, and answers the lobby's requests plainly. Every connection
// has a thread of its own; two devices of one account may be connected.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class AccountGameServer {
  public:
    AccountGameServer();
    ~AccountGameServer();
    AccountGameServer(const AccountGameServer&) = delete;
    AccountGameServer& operator=(const AccountGameServer&) = delete;

    unsigned short port() const { return port_; }

    // What happened, for the test (any thread).
    int accountsMade() const;
    int proofsAccepted() const;
    int proofsRefused() const;
    /// "<#CONNECT#>"s that came without a proof for their uid.
    int unprovenLogins() const;
    /// The uids logged in on open connections, one entry per connection.
    std::multiset<int> loggedIn() const;
    /// The public keys an account holds.
    std::size_t keysOf(int uid) const;

  private:
    struct Client;
    void run();
    void serve(const std::shared_ptr<Client>& client);
    bool handle(Client& client, const std::string& tag);

    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::map<int, std::set<std::string>> keys_;  // uid → public keys
    std::map<std::string, int> linkCodes_;       // code → uid, used once
    int nextUid_ = 10000001;
    int accountsMade_ = 0;
    int proofsAccepted_ = 0;
    int proofsRefused_ = 0;
    int unprovenLogins_ = 0;
    int nextCode_ = 0;
};

}  // namespace e2e
