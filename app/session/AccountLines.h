#pragma once
// AccountLines: what `mivogame` prints and does for the account options
// (AccountPlan), with or without the built-in player:
//
//   linked <uid>                   --use-link: this device joined <uid>
//   link refused <reason>          unknown, expired, used or limit; exit 3
//   account new <uid> | account <uid>   --print-account, after the first login
//   link code <CODE>               --link-code, once logged in; then
//   link used | link expired       the other device used it (exit 0) or it
//                                  lapsed (exit 3); the program ends
//   signed out <n>                 --sign-out-others, once logged in
//
// Main thread only; the notifications that come from the receive thread are
// moved there.

#include <functional>
#include <string>

#include "app/session/AutoplayPlan.h"
#include "engine/core/LifetimeToken.h"

class AccountLines {
  public:
    using Output = std::function<void(const std::string& line)>;
    static constexpr int kExitLinkFailed = 3;

    AccountLines(const AccountPlan& plan, Output output);
    ~AccountLines();
    AccountLines(const AccountLines&) = delete;
    AccountLines& operator=(const AccountLines&) = delete;

    /// 0, or kExitLinkFailed.
    int exitStatus() const { return exitStatus_; }

  private:
    void loggedIn(const std::string& line);
    void end(int status);

    AccountPlan plan_;
    Output output_;
    bool loggedIn_ = false;
    int exitStatus_ = 0;
    engine::LifetimeToken lifeToken_;
};
