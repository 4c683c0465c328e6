#pragma once
// E2EFixture: what the end-to-end tests share — a fresh mivo-server on free
// loopback ports with the default seed and its data in a temporary folder,
// `mivogame --headless --autoplay` clients against it, a read-only look at
// the server's database, and the readers of the built-in player's lines.
// Every process a test starts is ended when its object goes (also when the
// test fails); the folder is kept when the test failed.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "ServerProcess.h"

namespace e2e {

struct Account {
    int level = 0;
    int exp = 0;
    int nubi = 0;
    std::map<int, int> cards;  // card number → copies
    int follows = 0;           // players this one follows
};

/// A finished friend fight as the server stored it.
struct Fight {
    int roomId = 0;
    int uidA = 0;
    int uidB = 0;
    int countA = 0;
    int countB = 0;
    int winner = 0;
    std::string ending;
};

class Database {
  public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    bool ok() const { return db_ != nullptr; }

    Account account(int uid);
    /// The device keys the account holds.
    int deviceKeys(int uid);
    /// The finished fights, oldest first.
    std::vector<Fight> fights();

  private:
    sqlite3* db_ = nullptr;
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Ends the server (SIGTERM), so its database is closed cleanly.
    void stopServer();
    /// The server again on the same database, with logins as `login` says
    /// (new ports; its log starts anew).
    void restartServer(Login login);
    /// Extra server options go before the fixture starts it: call from a
    /// derived SetUp before EndToEndTest::SetUp.
    std::vector<std::string> serverExtra;
    /// How that server's players log in; set it there too.
    Login serverLogin = Login::Open;
    /// A seed file's statements for the new database instead of the default
    /// seed, when not empty; set it there too.
    std::string serverSeed;

    /// A client logged in as uid 1, its standard error in game.log.
    std::unique_ptr<Process> startGame(const std::vector<std::string>& extra);
    /// A client logged in as `uid`, with a settings file and a standard
    /// error file of its own (`name`.kv, `name`.log).
    std::unique_ptr<Process> startGameAs(int uid, const std::string& name,
                                         const std::vector<std::string>& extra);
    /// A client given no uid: it logs in with the account its settings file
    /// (`device`.kv, `name`.kv when no device is named) holds, or makes one;
    /// standard error in `name`.log.
    std::unique_ptr<Process> startDevice(const std::string& name,
                                         const std::vector<std::string>& extra,
                                         const std::string& device = "");
    std::string settingsOf(const std::string& name) const { return dir_ + "/" + name + ".kv"; }

    std::string dbPath() const { return dir_ + "/server/mivo.db"; }
    std::string gameLog() const { return readFile(dir_ + "/game.log"); }
    std::string logOf(const std::string& name) const {
        return readFile(dir_ + "/" + name + ".log");
    }
    const std::string& gamePort() const { return gamePort_; }

    std::string dir_;
    std::string gamePort_;
    std::string httpsPort_;
    std::unique_ptr<ServerProcess> server_;

  private:
    void startServer();

    std::vector<std::string> serverOptions_;
};

// --- the built-in player's lines ---

/// "result win|fail +E exp +N nubi"
bool parseResult(const std::string& line, int& exp, int& nubi);
/// "card N" with N from 1 to 10; 0 for "card none"; -1 for anything else.
int parseCard(const std::string& line);
/// "<who> n/35" with n from 1 to 35.
bool parseCount(const std::string& line, const char* who);
/// "card page N": the lobby's collection page opened on card N (the way
/// back from a card draw's look button); 0 for anything else.
int parseCardPage(const std::string& line);
bool isEventLine(const std::string& line);
/// Lines that start with `prefix`.
int count(const std::vector<std::string>& lines, const std::string& prefix);
std::string joined(const std::vector<std::string>& lines);

}  // namespace e2e
