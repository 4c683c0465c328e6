/*
 * Turns account and friend notifications into printed lines, requests and an exit status. The
 * constructor registers the observers; each one reads its payload on the thread that posts it and
 * moves the rest of the work to the main thread, where flags are set and lines printed. A login
 * notification opens the second half: loggedIn() sends the requests the plan asks for, and their
 * answers come back through the same observers. Some outcomes finish the run through end().
 */
#include "app/session/AccountLines.h"

#include "data/QYFriendNews.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"

namespace {

// Gives an empty string for a null object or one of another type, since dynamic_cast yields null
// for both.
std::string textOf(engine::Ref* object) {
    auto* text = dynamic_cast<engine::TextObject*>(object);
    return text != nullptr ? text->getString() : std::string();
}

}  // namespace

AccountLines::AccountLines(const AccountPlan& plan, bool inviteAdded, Output output)
    : plan_(plan), inviteAdded_(inviteAdded), output_(std::move(output)) {
    engine::NotificationCenter& center = engine::NotificationCenter::getInstance();
    // Copied into the observers below: a task queued for the main thread can come up after this
    // object is gone, and `this` must not be touched then.
    const engine::LifetimeToken::Watch alive = lifeToken_.watch();
    auto on = [&](const char* name,
                  const std::function<void(AccountLines*, const std::string&)>& then) {
        center.addObserver(this, name, [this, alive, then](engine::Ref* object) {
            // Copied out before the change of thread, so the queued task holds no pointer to the
            // notification's object.
            std::string text = textOf(object);
            engine::runOnMainThreadIfAlive(alive, [this, then, text] { then(this, text); });
        });
    };
    on(notifications::kAccountMade,
       [](AccountLines* self, const std::string& uid) { self->loggedIn("account new " + uid); });
    on(notifications::kAccountProven,
       [](AccountLines* self, const std::string& uid) { self->loggedIn("account " + uid); });
    // Joining an account is a login too: with printAccount, uid 42 gives "linked 42" and then
    // "account 42", and the plan's requests follow.
    on(notifications::kAccountLinked, [](AccountLines* self, const std::string& uid) {
        self->output_("linked " + uid);
        self->loggedIn("account " + uid);
    });
    on(notifications::kLinkRefused, [](AccountLines* self, const std::string& reason) {
        self->output_("link refused " + AccountLogin::linkRefusalName(std::stoi(reason)));
        self->end(kExitLinkFailed);
    });
    // Observed only on request, so that without linkCode a used or expired code cannot end the
    // run.
    if (plan_.linkCode) {
        on(notifications::kLinkCode,
           [](AccountLines* self, const std::string& code) { self->output_("link code " + code); });
        on(notifications::kLinkUsed, [](AccountLines* self, const std::string&) {
            self->output_("link used");
            self->end(0);
        });
        on(notifications::kLinkExpired, [](AccountLines* self, const std::string&) {
            self->output_("link expired");
            self->end(kExitLinkFailed);
        });
    }
    if (plan_.signOutOthers) {
        on(notifications::kSignedOutOthers,
           [](AccountLines* self, const std::string& n) { self->output_("signed out " + n); });
    }
    friendNews();
}

// Same scheme as in the constructor, but the payload is a QYFriendNews and anything else is
// dropped. The handlers capture nothing, which lets them pass as plain function pointers.
void AccountLines::friendNews() {
    engine::NotificationCenter& center = engine::NotificationCenter::getInstance();
    const engine::LifetimeToken::Watch alive = lifeToken_.watch();
    auto on = [&](const char* name, void (*then)(AccountLines*, const QYFriendNews::Fields&)) {
        center.addObserver(this, name, [this, alive, then](engine::Ref* object) {
            auto* news = dynamic_cast<QYFriendNews*>(object);
            if (news == nullptr) {
                return;
            }
            // `fields` is filled while the notification is still being delivered; the main thread
            // works on that copy.
            engine::runOnMainThreadIfAlive(
                alive, [this, then, fields = news->get()] { then(this, fields); });
        });
    };
    on(notifications::kFriendCode, [](AccountLines* self, const QYFriendNews::Fields& news) {
        if (self->plan_.printAccount && !self->printedCode_) {
            self->printedCode_ = true;
            self->output_("friend code " + news.code);
        }
    });
    on(notifications::kAddFriendAnswer, [](AccountLines* self, const QYFriendNews::Fields& news) {
        if (self->plan_.addFriend.empty() || self->addAnswered_) {
            return;
        }
        // Set before the callback runs, so addPending() is already false inside it. A later answer
        // stops at the check above.
        self->addAnswered_ = true;
        if (self->addAnsweredCallback_) {
            self->addAnsweredCallback_();
        }
        if (news.result == QYFriendNews::kAdded) {
            self->addedUid_ = news.uid;
            self->output_("added " + std::to_string(news.uid));
            return;
        }
        self->output_("add refused " + QYFriendNews::resultName(news.result));
        // With no friend added there is nobody to invite, so the run ends; otherwise a refusal is
        // just printed.
        if (self->inviteAdded_) {
            self->end(kExitLinkFailed);
        }
    });
    on(notifications::kBefriended, [](AccountLines* self, const QYFriendNews::Fields& news) {
        self->output_("befriended " + std::to_string(news.uid));
    });
    on(notifications::kFriendRemoved, [](AccountLines* self, const QYFriendNews::Fields& news) {
        // With removeFriend 42, news of 42 after the request prints "removed 42"; before it, or
        // for uid 7, the line says "unfriended".
        const bool mine = self->removeSent_ && news.uid == self->plan_.removeFriend;
        self->output_((mine ? "removed " : "unfriended ") + std::to_string(news.uid));
    });
}

AccountLines::~AccountLines() {
    // Stops new deliveries; tasks already queued are held back by the watch they carry.
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

// Every login of the run proves the account again (a rejoin, a relogin):
// the lines and requests belong to the first.
void AccountLines::loggedIn(const std::string& line) {
    if (loggedIn_) {
        return;
    }
    loggedIn_ = true;
    if (plan_.printAccount) {
        output_(line);
        QYNetControl::requestFriendCode(false);
    }
    if (!plan_.addFriend.empty()) {
        QYNetControl::requestAddFriend(plan_.addFriend);
    }
    if (plan_.removeFriend > 0) {
        // Set before the request goes out, so its answer is told apart from a friend leaving
        // unasked.
        removeSent_ = true;
        QYNetControl::requestRemoveFriend(plan_.removeFriend);
    }
    if (plan_.linkCode) {
        QYNetControl::requestLinkCode();
    }
    if (plan_.signOutOthers) {
        QYNetControl::requestSignOutOthers();
    }
}

void AccountLines::end(int status) {
    // Stored before the Director is told to end, so exitStatus() is right once the loop stops. A
    // later call overwrites it.
    exitStatus_ = status;
    engine::Director::getInstance().end();
}
