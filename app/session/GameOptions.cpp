/*
 * Turns the command line into a GameOptions in one pass. Each argument is split into a name and an
 * optional value, the name is looked up in the kRules table, and the matching row's function
 * checks the value and stores it. An argument without a row goes to the settings unchanged. Rules
 * between options wait until the loop is over, since options may come in any order. The first
 * failure ends the parse with a message in `error`.
 */
#include "app/session/GameOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The whole text has to be a number within the bounds, both ends included; `out` is written only
// on success. "12x" fails because strtoll stops at the 'x' and `*end` is not the terminator. An
// empty text is refused first, since it would leave nothing over and read as 0.
bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // left there would make a good number fail.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Zero is refused and 100 is accepted; "1e2" passes too, as strtod reads exponents.
bool parseScale(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod also reads "nan" and "inf". The isfinite test is needed for the first: a NaN compares
    // false with both bounds and would slip through them.
    double value = std::strtod(text.c_str(), &end);
    // Above a few hundred a frame would skip whole animations.
    if (*end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 100.0) {
        return false;
    }
    out = value;
    return true;
}

// A finite decimal number from `low` to `high`.
bool parseNumberIn(const std::string& text, double low, double high, double& out) {
    // An empty text would convert to 0 with nothing left over, and so pass wherever `low` is 0, as
    // it is for parseSeconds.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Both bounds are part of the range. As in parseScale, a NaN is stopped by isfinite alone.
    if (*end != '\0' || !std::isfinite(value) || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Seconds from 0 to a day.
bool parseSeconds(const std::string& text, double& out) {
    return parseNumberIn(text, 0.0, 86400.0, out);
}

// Two touches a pair need at least a few frames; past half a minute a pair
// the match would only time out.
bool parsePace(const std::string& text, double& out) {
    // The lower bound has a second use: an accepted pace is above 0, which is how
    // checkCombinations sees that --pace was given.
    return parseNumberIn(text, 0.3, 30.0, out);
}

// Splits "--name=value"; a bare "--name" takes the next argument when it
// needs a value.
struct Argument {
    std::string name;
    // Absent and empty differ: "--uid" has no inline value, while "--uid=" has an empty one.
    // valueFor looks for a following argument only in the first case.
    std::optional<std::string> inlineValue;
};

// The first '=' splits, so "--resources=a=b" gives the name "--resources" and the value "a=b".
// Text without the two leading dashes stays whole: "-h=1" is a name of its own and matches no row
// of the table.
Argument splitArgument(const std::string& arg) {
    Argument a;
    std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        a.name = arg.substr(0, eq);
        a.inlineValue = arg.substr(eq + 1);
    } else {
        a.name = arg;
    }
    return a;
}

}  // namespace

// The settings check the name again (gamesettings::validProfileName) for
// the environment's MIVO_PROFILE; here a bad one is a bad option.
bool profileName(const std::string& name) {
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        // The cast is needed because isalnum is undefined for a negative char, which bytes above
        // 127 can be.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// The last colon splits, so a host may hold colons itself: "::1:7000" gives the host "::1" and the
// port 7000. A text without a colon, or with nothing before it, is refused. `host` and `port` are
// written only once both parts are good.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    long long value = 0;
    if (!parseInteger(text.substr(colon + 1), 1, 65535, value)) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<int>(value);
    return true;
}

namespace {

// What one parse has gathered so far.
struct Parse {
    // Both references are to the caller's objects, so what was stored before a bad option stays
    // stored when the parse fails.
    GameOptions& options;
    std::string& error;
    OptionsHost host;
    std::optional<double> timeScale;  // checked against --headless at the end
    bool autoplayFight = false;       // one of the fight player's options was given
};

enum class Value {
    Ignored,   // a value after '=' is passed over (--help)
    None,      // a switch: "--name=value" is an error
    Required,  // from after '=' or the next argument
};

// Takes the value of `option`; false with `p.error` set when it is bad.
using Apply = bool (*)(Parse& p, const char* option, const std::string& value);

// One row of the option table. `apply` is a plain function pointer, so the lambdas in the table
// can capture nothing and reach all state through the Parse they are given.
struct Rule {
    const char* name;
    Value value;
    Apply apply;
};

// The fight player's counts: 1 to 1000.
bool count(Parse& p, const std::string& value, const char* option, int& out) {
    long long n = 0;
    if (!parseInteger(value, 1, 1000, n)) {
        p.error = std::string(option) + " wants a whole number from 1 to 1000, not '" + value + "'";
        return false;
    }
    out = static_cast<int>(n);
    // An assignment, not a comparison: it notes that a fight option was given, which
    // checkCombinations needs to ask for --autoplay, and its value, true, is the success result.
    return p.autoplayFight = true;
}

// Takes 0 as a good value, but the pair check in checkCombinations reads it differently for its
// two users: "--background-at 0" counts as given, "--background-for 0" as not given.
bool seconds(Parse& p, const std::string& value, const char* option, double& out) {
    if (!parseSeconds(value, out)) {
        p.error = std::string(option) + " wants seconds from 0 to 86400, not '" + value + "'";
        return false;
    }
    return p.autoplayFight = true;
}

// A uid, 1 to 2^31 - 1; `what` says in the error what it stands for.
bool parseUid(Parse& p, const char* option, const std::string& value, const char* what, int& out) {
    long long uid = 0;
    if (!parseInteger(value, 1, 2147483647LL, uid)) {
        p.error = std::string(option) + " wants " + what + " of 1 or more, not '" + value + "'";
        return false;
    }
    // The upper bound above is the largest 32-bit int, so the cast loses nothing.
    out = static_cast<int>(uid);
    return true;
}

// Refuses only the empty text, as from "--resources="; whether the folder exists is not looked at
// here.
bool folder(Parse& p, const std::string& value, const char* option) {
    if (value.empty()) {
        p.error = std::string(option) + " needs a folder";
        return false;
    }
    return true;
}

// The built-in player's switches and its fight plan's counts and seconds:
// a new one is a line in the table below.
template <bool AutoplayPlan::*kSwitch>
bool playerSwitch(Parse& p, const char*, const std::string&) {
    // The field is a template argument, so each instantiation is a separate function that fits
    // Apply and can stand in the table without a lambda. The assignment also yields the true that
    // reports success.
    return p.options.autoplay.*kSwitch = true;
}

// The same device for the counts: "--rematch 3" runs fightCount<&FightPlan::rematch>, which writes
// 3 to that field. A refused value leaves the field as it was.
template <int FightPlan::*kCount>
bool fightCount(Parse& p, const char* option, const std::string& value) {
    return count(p, value, option, p.options.autoplay.fight.*kCount);
}

template <double FightPlan::*kSeconds>
bool fightSeconds(Parse& p, const char* option, const std::string& value) {
    return seconds(p, value, option, p.options.autoplay.fight.*kSeconds);
}

// --accept and --refuse say the same thing two ways: only one of them.
bool answerInvitations(Parse& p, int refuseFirst, const char* option) {
    // A refuseFirst of 0 or more means that an answer was already chosen: --accept stores 0,
    // --refuse its count. The test cannot tell which of them it was, so --accept given twice is an
    // error as well.
    if (p.options.autoplay.friends.refuseFirst >= 0) {
        p.error = std::string(option) + ": give one of --accept and --refuse";
        return false;
    }
    p.options.autoplay.friends.refuseFirst = refuseFirst;
    return true;
}

// A typed code: eight letters or digits of the code alphabet once case,
// spaces and dashes are set aside (the server compares it so too).
bool codeTyped(Parse& p, const char* option, const std::string& typed) {
    // Counts the letters that matter: "ab-cd 2345" has eight and passes. I, O, 0 and 1 are outside
    // the alphabet.
    std::size_t letters = 0;
    for (char c : typed) {
        if (c == ' ' || c == '-') {
            continue;
        }
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool inAlphabet =
            (up >= 'A' && up <= 'Z' && up != 'I' && up != 'O') || (up >= '2' && up <= '9');
        if (!inAlphabet) {
            // Setting the count back to 0 lets the length check below refuse a wrong character
            // too. In "ABCDEFGH1" eight letters are already counted when the '1' arrives, and
            // without the reset the code would pass.
            letters = 0;
            break;
        }
        ++letters;
    }
    if (letters != 8) {
        p.error =
            std::string(option) + " wants a code of 8 letters and digits, not '" + typed + "'";
        return false;
    }
    return true;
}

// The order of the rows does not matter, as the names differ. An option given twice runs its
// function twice: a second --matches replaces the first number, while a second --uid adds another
// entry to settingArgs, after the first. A new option also needs its line in gameOptionsUsage, and
// one for the built-in player its line in checkCombinations.
const Rule kRules[] = {
    {"--help", Value::Ignored,
     [](Parse& p, const char*, const std::string&) { return p.options.help = true; }},
    {"-h", Value::Ignored,
     [](Parse& p, const char*, const std::string&) { return p.options.help = true; }},
    {"--headless", Value::None,
     [](Parse& p, const char*, const std::string&) { return p.options.headless = true; }},
    {"--autoplay", Value::None, playerSwitch<&AutoplayPlan::on>},
    {"--stats", Value::None,
     [](Parse& p, const char*, const std::string&) { return p.options.stats = true; }},
    {"--explore", Value::None, playerSwitch<&AutoplayPlan::explore>},
    {"--pace", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         if (!parsePace(v, p.options.autoplay.pace)) {
             p.error = "--pace wants seconds from 0.3 to 30, not '" + v + "'";
             return false;
         }
         return true;
     }},
    {"--visit-cards", Value::None, playerSwitch<&AutoplayPlan::visitCards>},
    {"--time-scale", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         double scale = 0.0;
         if (!parseScale(v, scale)) {
             p.error = "--time-scale wants a number above 0 and at most 100, not '" + v + "'";
             return false;
         }
         p.timeScale = scale;
         return true;
     }},
    {"--screenshot-dir", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         if (!folder(p, v, "--screenshot-dir")) {
             return false;
         }
         p.options.screenshotDir = v;
         return true;
     }},
    {"--matches", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         long long n = 0;
         if (!parseInteger(v, 1, 1000000, n)) {
             p.error = "--matches wants a whole number of 1 or more, not '" + v + "'";
             return false;
         }
         p.options.autoplay.matches = static_cast<int>(n);
         return true;
     }},
    {"--rematch", Value::Required, fightCount<&FightPlan::rematch>},
    {"--quit-after", Value::Required, fightCount<&FightPlan::quitAfter>},
    {"--stall-after", Value::Required, fightCount<&FightPlan::stallAfter>},
    {"--background-at", Value::Required, fightSeconds<&FightPlan::backgroundAt>},
    {"--background-for", Value::Required, fightSeconds<&FightPlan::backgroundFor>},
    {"--server", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         std::string host;
         int port = 0;
         if (!splitHostPort(v, host, port)) {
             p.error = "--server wants HOST:PORT with a port from 1 to 65535, not '" + v + "'";
             return false;
         }
         // "--server localhost:7000" becomes the two arguments "--server-host=localhost" and
         // "--server-port=7000". The port is written from the parsed number, so "07000" arrives as
         // 7000.
         p.options.settingArgs.push_back("--server-host=" + host);
         p.options.settingArgs.push_back("--server-port=" + std::to_string(port));
         return true;
     }},
    {"--resources", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         if (!folder(p, v, "--resources")) {
             return false;
         }
         p.options.settingArgs.push_back("--resource-root=" + v);
         return true;
     }},
    // Checked here too: a bad uid is a bad option, not a value the settings
    // quietly skip.
    {"--uid", Value::Required,
     [](Parse& p, const char* option, const std::string& v) {
         int uid = 0;
         if (!parseUid(p, option, v, "a whole number", uid)) {
             return false;
         }
         // The number only served the check; the settings receive the text as it was typed.
         p.options.settingArgs.push_back("--uid=" + v);
         return true;
     }},
    // The account.
    {"--use-link", Value::Required,
     [](Parse& p, const char* option, const std::string& v) {
         // Stored as typed, with its case, spaces and dashes, and before the check. A failed check
         // ends the whole parse, so the caller learns of a bad code from the false result, not
         // from this field.
         p.options.account.useLink = v;
         return codeTyped(p, option, v);
     }},
    {"--add-friend", Value::Required,
     [](Parse& p, const char* option, const std::string& v) {
         p.options.account.addFriend = v;
         return codeTyped(p, option, v);
     }},
    {"--remove-friend", Value::Required,
     [](Parse& p, const char* option, const std::string& v) {
         return parseUid(p, option, v, "a friend's uid", p.options.account.removeFriend);
     }},
    {"--link-code", Value::None,
     [](Parse& p, const char*, const std::string&) { return p.options.account.linkCode = true; }},
    {"--print-account", Value::None,
     [](Parse& p, const char*, const std::string&) {
         return p.options.account.printAccount = true;
     }},
    {"--sign-out-others", Value::None,
     [](Parse& p, const char*, const std::string&) {
         return p.options.account.signOutOthers = true;
     }},
    {"--profile", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         if (!profileName(v)) {
             p.error = "--profile wants 1 to 32 letters, digits, '-' or '_', not '" + v + "'";
             return false;
         }
         p.options.settingArgs.push_back("--profile=" + v);
         return true;
     }},
    // Friend fights of the built-in player.
    {"--invite", Value::Required,
     [](Parse& p, const char* option, const std::string& v) {
         // The word is tried before the number, since parseUid would refuse it. That --add-friend
         // goes with it can only be checked at the end, as it may come later on the line.
         if (v == "added") {
             return p.options.autoplay.friends.inviteAdded = true;
         }
         return parseUid(p, option, v, "a friend's uid", p.options.autoplay.friends.inviteUid);
     }},
    {"--accept", Value::None,
     [](Parse& p, const char*, const std::string&) { return answerInvitations(p, 0, "--accept"); }},
    {"--refuse", Value::Required,
     [](Parse& p, const char*, const std::string& v) {
         long long n = 0;
         // The lower bound keeps the two answers apart: 0 is what --accept stores.
         if (!parseInteger(v, 1, 1000000, n)) {
             p.error = "--refuse wants a whole number of 1 or more, not '" + v + "'";
             return false;
         }
         return answerInvitations(p, static_cast<int>(n), "--refuse");
     }},
};

// Names have to match exactly, without abbreviations. A null result is no error: it marks an
// argument for the settings. The pointer leads into the constant table and stays valid.
const Rule* ruleFor(const std::string& name) {
    for (const Rule& rule : kRules) {
        if (name == rule.name) {
            return &rule;
        }
    }
    return nullptr;
}

// The value `rule` gets from args[i] (moving `i` past a separate value).
bool valueFor(const Rule& rule, const Argument& a, const std::vector<std::string>& args,
              std::size_t& i, std::string& value, std::string& error) {
    // `value` is left empty for the first two kinds, whose functions do not read it.
    switch (rule.value) {
        case Value::Ignored:
            return true;
        case Value::None:
            if (a.inlineValue) {
                error = a.name + " takes no value";
                return false;
            }
            return true;
        case Value::Required:
            // A value after '=' wins even when it is empty: "--uid=" hands on "" and leaves the
            // next argument alone, and parseUid then refuses it.
            if (a.inlineValue) {
                value = *a.inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = a.name + " needs a value";
                return false;
            }
            // The next argument is taken as it stands, dashes or not: in "--uid --autoplay" the
            // value is "--autoplay", which parseUid refuses. Moving `i` here keeps the caller's
            // loop from reading the value again as an option.
            value = args[++i];
            return true;
    }
    // Each of the three kinds has returned by now; this only ends the function for a value outside
    // the enum.
    return false;
}

// --link-code waits in the lobby for the other device: nothing else to do.
bool checkAccount(Parse& p) {
    AccountPlan& account = p.options.account;
    AutoplayPlan& plan = p.options.autoplay;
    // Stands before the early return below because it holds with or without --link-code.
    if (plan.friends.inviteAdded && account.addFriend.empty()) {
        p.error = "--invite added needs --add-friend";
        return false;
    }
    if (!account.linkCode) {
        return true;
    }
    if (!plan.on) {
        p.error = "--link-code works only with --autoplay";
        return false;
    }
    if (plan.matches > 0 || plan.friends.inviteUid > 0 || plan.friends.inviteAdded ||
        !account.useLink.empty()) {
        p.error = "--link-code goes with none of --matches, --invite and --use-link";
        return false;
    }
    // The one place where the parse sets holdLobby; it follows from --link-code and has no option
    // of its own.
    plan.holdLobby = true;
    return true;
}

// The rules between options, once all are read.
bool checkCombinations(Parse& p) {
    // Decided here because --headless may follow --time-scale on the line. A desktop run with a
    // window is refused, even for a scale of 1, while a page passes without --headless. Without
    // the option, options.timeScale keeps its default.
    if (p.timeScale) {
        if (p.host == OptionsHost::Desktop && !p.options.headless) {
            p.error = "--time-scale works only with --headless";
            return false;
        }
        p.options.timeScale = *p.timeScale;
    }
    const AutoplayPlan& plan = p.options.autoplay;
    const bool answers = plan.friends.refuseFirst >= 0;
    // The built-in player's options, each with what it is told without
    // --autoplay; a new option of the player gets its line here.
    const std::pair<bool, const char*> playerOptions[] = {
        {plan.matches > 0, "--matches works only with --autoplay"},
        {p.autoplayFight, "the fight player's options work only with --autoplay"},
        {plan.friends.inviteUid > 0 || plan.friends.inviteAdded || answers,
         "--invite, --accept and --refuse work only with --autoplay"},
        {plan.pace > 0, "--pace works only with --autoplay"},
        {plan.explore, "--explore works only with --autoplay"},
        {plan.visitCards, "--visit-cards works only with --autoplay"},
    };
    // The first row that applies gives the message, so the order of the table decides: "--pace 2
    // --matches 3" without --autoplay is told about --matches.
    for (const auto& [given, error] : playerOptions) {
        if (given && !plan.on) {
            p.error = error;
            return false;
        }
    }
    // Comparing the two truths with != fails when exactly one is given. "--background-at 0
    // --background-for 5" is true and true and passes; "--background-at 10 --background-for 0" is
    // true and false and is refused.
    if ((plan.fight.backgroundAt >= 0.0) != (plan.fight.backgroundFor > 0.0)) {
        p.error = "--background-at and --background-for (above 0) go together";
        return false;
    }
    if ((plan.friends.inviteUid > 0 || plan.friends.inviteAdded) && answers) {
        p.error = "--invite and --accept/--refuse are the two sides of a fight; give one";
        return false;
    }
    return checkAccount(p);
}

}  // namespace

// `options` is added to, not reset, so the caller passes a fresh one. --help only sets its flag
// and the parse goes on: "--help --matches x" still fails, on the second option.
bool parseGameOptions(const std::vector<std::string>& args, GameOptions& options,
                      std::string& error, OptionsHost host) {
    Parse p{options, error, host, std::nullopt};
    for (std::size_t i = 0; i < args.size(); ++i) {
        Argument a = splitArgument(args[i]);
        const Rule* rule = ruleFor(a.name);
        // The argument is passed on whole, with any "=value". A separate value follows by itself:
        // in "--name 5", if no row knows "--name", the "5" matches none either and is pushed next,
        // so the settings see both in order.
        if (rule == nullptr) {
            // Everything else is a setting's; the settings judge it.
            options.settingArgs.push_back(args[i]);
            continue;
        }
        std::string value;
        // The order matters: `apply` runs only if valueFor found what the rule requires. Both set
        // `error` themselves before they return false.
        if (!valueFor(*rule, a, args, i, value, error) || !rule->apply(p, rule->name, value)) {
            return false;
        }
    }
    return checkCombinations(p);
}

// Nothing ties this text to kRules, so a changed range, default or option has to be changed here
// by hand as well.
std::string gameOptionsUsage() {
    return "usage: mivogame [options]\n"
           "  --server HOST:PORT     game server (settings server.host, server.port)\n"
           "  --uid N                uid to log in with (setting uid)\n"
           "  --resources DIR        resource folder (setting resources.root)\n"
           "  --headless             no window: offscreen rendering when screenshots are\n"
           "                         asked for, else none\n"
           "  --time-scale X         headless only: the game's clock runs X times faster\n"
           "  --screenshot-dir DIR   a PNG each time a scene or an overlay appears\n"
           "  --autoplay             a built-in player plays through touches and prints\n"
           "                         one line per event on standard output\n"
           "  --matches N            with --autoplay: play N matches, then leave\n"
           "  --rematch N            with --autoplay, after a fight: ask for or accept up\n"
           "                         to N rematches\n"
           "  --quit-after N         with --autoplay: quit a fight after N own clears\n"
           "  --stall-after N        with --autoplay: stop touching a fight's board after\n"
           "                         N own clears\n"
           "  --background-at S      with --autoplay and --background-for T: S game seconds\n"
           "  --background-for T     after a fight's board shows, go to the background for\n"
           "                         T real seconds\n"
           "  --invite UID|added     with --autoplay: invite that friend (added: the one\n"
           "                         --add-friend added) to a fight\n"
           "  --accept               with --autoplay: accept every friend's invitation\n"
           "  --refuse N             with --autoplay: refuse the first N invitations,\n"
           "                         then accept\n"
           "  --pace SECONDS         with --autoplay: mean time between two cleared pairs\n"
           "                         (each pair 75 to 125 % of it; default about 1 s)\n"
           "  --explore              with --autoplay: also open the match's exit alert (and\n"
           "                         cancel it) and share the first drawn card, once each\n"
           "  --visit-cards          with --autoplay: visit the card collection first\n"
           "  --use-link CODE        link this device with another's code first (prints\n"
           "                         'linked UID' or 'link refused REASON')\n"
           "  --link-code            with --autoplay: print 'link code CODE' for another\n"
           "                         device and wait until it is used or expires\n"
           "  --print-account        print 'account new UID' or 'account UID' after login,\n"
           "                         then 'friend code CODE'\n"
           "  --add-friend CODE      add the friend of that code after login (prints\n"
           "                         'added UID' or 'add refused REASON')\n"
           "  --remove-friend UID    end that friendship after login (prints 'removed UID')\n"
           "  --sign-out-others      sign the account's other devices out (prints\n"
           "                         'signed out N')\n"
           "  --profile NAME         a settings file (and account) of its own\n"
           "  --stats                print start-up time, CPU (match, idle) and peak memory\n"
           "  --help                 this text\n"
           "Exit status: 0 normal end, 1 server unreachable after the retry, 2 bad options,\n"
           "3 a link code refused or expired, or with --invite added a refused friend code.\n";
}
