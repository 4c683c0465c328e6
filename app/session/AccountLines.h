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
//   friend code <CODE>             --print-account, after the account line
//   added <uid> | add refused <reason>   --add-friend, once logged in; reason
//                                  unknown, already, self, limit or full (exit
//                                  3 with --invite added, which then cannot be)
//   removed <uid>                  --remove-friend, once the server ended it
//   befriended <uid>               another player added this one by its code
//   unfriended <uid>               another player ended the friendship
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

    /// `inviteAdded`: --invite added, for which a refused code ends the run.
    AccountLines(const AccountPlan& plan, bool inviteAdded, Output output);
    ~AccountLines();
    AccountLines(const AccountLines&) = delete;
    AccountLines& operator=(const AccountLines&) = delete;

    /// 0, or kExitLinkFailed.
    int exitStatus() const { return exitStatus_; }
    /// --add-friend has had no answer yet: the built-in player waits in the
    /// lobby before it presses anything.
    bool addPending() const { return !plan_.addFriend.empty() && !addAnswered_; }
    /// The friend --add-friend added; 0 before or after a refusal.
    int addedUid() const { return addedUid_; }
    /// Called once --add-friend has its answer, whatever it is.
    void setAddAnsweredCallback(std::function<void()> callback) {
        addAnsweredCallback_ = std::move(callback);
    }

  private:
    void loggedIn(const std::string& line);
    void end(int status);
    void friendNews();

    AccountPlan plan_;
    bool inviteAdded_;
    Output output_;
    bool loggedIn_ = false;
    bool printedCode_ = false;
    bool addAnswered_ = false;
    int addedUid_ = 0;
    bool removeSent_ = false;
    std::function<void()> addAnsweredCallback_;
    int exitStatus_ = 0;
    engine::LifetimeToken lifeToken_;
};
