#include "app/session/AccountLines.h"

#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"

namespace {

std::string textOf(engine::Ref* object) {
    auto* text = dynamic_cast<engine::TextObject*>(object);
    return text != nullptr ? text->getString() : std::string();
}

}  // namespace

AccountLines::AccountLines(const AccountPlan& plan, Output output)
    : plan_(plan), output_(std::move(output)) {
    engine::NotificationCenter& center = engine::NotificationCenter::getInstance();
    const engine::LifetimeToken::Watch alive = lifeToken_.watch();
    auto on = [&](const char* name,
                  const std::function<void(AccountLines*, const std::string&)>& then) {
        center.addObserver(this, name, [this, alive, then](engine::Ref* object) {
            std::string text = textOf(object);
            engine::runOnMainThreadIfAlive(alive, [this, then, text] { then(this, text); });
        });
    };
    on(notifications::kAccountMade,
       [](AccountLines* self, const std::string& uid) { self->loggedIn("account new " + uid); });
    on(notifications::kAccountProven,
       [](AccountLines* self, const std::string& uid) { self->loggedIn("account " + uid); });
    on(notifications::kAccountLinked, [](AccountLines* self, const std::string& uid) {
        self->output_("linked " + uid);
        self->loggedIn("account " + uid);
    });
    on(notifications::kLinkRefused, [](AccountLines* self, const std::string& reason) {
        self->output_("link refused " + AccountLogin::linkRefusalName(std::stoi(reason)));
        self->end(kExitLinkFailed);
    });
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
}

AccountLines::~AccountLines() {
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
    }
    if (plan_.linkCode) {
        QYNetControl::requestLinkCode();
    }
    if (plan_.signOutOthers) {
        QYNetControl::requestSignOutOthers();
    }
}

void AccountLines::end(int status) {
    exitStatus_ = status;
    engine::Director::getInstance().end();
}
