// The English texts.
#include <array>

#include "data/GameTextCatalogue.h"

namespace {

// Lookup goes by id and takes the first match, so the order here is free, but a second entry for
// the same id would never be shown. An id left out falls back to its Chinese text. An entry whose
// text is filled by gametext::format must keep its "{n}": "Friend added (ID {n})" with 42 becomes
// "Friend added (ID 42)", and without the mark the number would silently vanish. Figures such as
// 10 minutes, 8 letters, 500 friends and 50 Nubi are typed into the sentences, so a change to one
// of those rules needs an edit here too.
constexpr std::array kEntries = {
    GameTextEntry{TextId::OnlinePlayers, "{n} playing now"},
    GameTextEntry{TextId::SharePictureNotSaved, "The share picture could not be saved"},
    GameTextEntry{TextId::SharePictureSavedTo, "Share picture saved to"},
    GameTextEntry{TextId::ShareReward, "Share reward: {n} Nubi"},
    GameTextEntry{TextId::SharePictureDownloaded, "Share picture downloaded as"},
    GameTextEntry{TextId::SharePictureNotDownloaded, "The share picture could not be downloaded"},
    GameTextEntry{TextId::CardCopies, "{n} copies owned"},
    GameTextEntry{TextId::AccountDefaultName, "Player"},
    GameTextEntry{TextId::AccountGiveCodeHint, "Enter this link code on your other device"},
    GameTextEntry{TextId::AccountEnterCodeTitle, "I already play: enter a link code"},
    GameTextEntry{TextId::AccountRecoveryNote,
                  "The device key is kept on this device alone. Lost, the\n"
                  "account comes back only through a linked device or a\n"
                  "link code from the server's operator."},
    GameTextEntry{TextId::AccountCodeShownHint, "One use, within 10 minutes, on the other device"},
    GameTextEntry{TextId::AccountCodeUsed, "Another device has joined this account"},
    GameTextEntry{TextId::AccountCodeExpired, "The link code expired: make a new one"},
    GameTextEntry{TextId::AccountSignedOutOthers, "Other devices signed out: {n}"},
    GameTextEntry{TextId::AccountLinked, "This device joined account ID {n}"},
    GameTextEntry{TextId::AccountGivenAtStart, "Account given at start-up: no linking"},
    GameTextEntry{TextId::AccountNotConnected, "Not connected to the server"},
    GameTextEntry{TextId::AccountCodeLetters, "A link code is {n} letters or digits"},
    GameTextEntry{TextId::AccountJoining, "Joining the linked account…"},
    // Friends made by code.
    GameTextEntry{TextId::FriendCodeTitle, "My friend code"},
    GameTextEntry{TextId::FriendCodePlaceholder, "A friend's code"},
    GameTextEntry{TextId::FriendAdded, "Friend added (ID {n})"},
    GameTextEntry{TextId::FriendCodeUnknown, "No one has this code; check it and try again"},
    GameTextEntry{TextId::FriendAlready, "You are friends already"},
    GameTextEntry{TextId::FriendCodeOwn, "This is your own friend code"},
    GameTextEntry{TextId::FriendTooManyTries, "Too many tries; wait a little"},
    GameTextEntry{TextId::FriendListFull, "Your friends list is full (500); remove some first"},
    GameTextEntry{TextId::FriendNotAdded, "The friend could not be added"},
    GameTextEntry{TextId::FriendBefriendedBy, " added you by your friend code"},
    GameTextEntry{TextId::FriendCodeCopied, "Friend code copied"},
    GameTextEntry{TextId::FriendLinkCopied, "Friend link copied"},
    GameTextEntry{TextId::FriendCodeNotCopied, "Could not copy; write the friend code down"},
    GameTextEntry{TextId::FriendLinkNotCopied, "Could not copy; write the friend link down"},
    GameTextEntry{TextId::FriendCodeLength, "A friend code is 8 letters or digits"},
    GameTextEntry{TextId::FriendNotConnected, "Not connected to the server"},
    // The alerts' messages.
    GameTextEntry{TextId::AlertExitGame, "Leave this duel?\nIt ends and you go back to the lobby"},
    GameTextEntry{TextId::AlertDisconnect,
                  "The connection to the server was lost\nCheck your network and reconnect"},
    GameTextEntry{TextId::AlertConnectTimeOut,
                  "The server did not answer in time\nPlease try again later"},
    GameTextEntry{TextId::AlertMatchFail, "No rival was found for now\nPlease try again later"},
    GameTextEntry{TextId::AlertGameInterruption, "Your rival left the game\nThis duel is over"},
    GameTextEntry{TextId::AlertFriendFightGameOver, "This duel has ended\nBack to the lobby soon"},
    GameTextEntry{TextId::AlertFriendFightRoomTimeOut,
                  "The duel room waited too long\nBack to the lobby soon"},
    GameTextEntry{TextId::AlertNotEnoughNubi,
                  "A card draw costs 50 Nubi\nWin a few more duels first"},
    GameTextEntry{
        TextId::AlertSignedInElsewhere,
        "Your account signed in on another device\nThis one will not reconnect by itself"},
    GameTextEntry{TextId::AlertSignedOut,
                  "Another device signed this one out\nA link code brings it back to the account"},
    GameTextEntry{TextId::AlertUseLink,
                  "This device joins the linked account\nIts current account comes back only with "
                  "that account's link code"},
    GameTextEntry{TextId::AlertLinkRefused,
                  "The code is wrong, expired or used\nMake a new one on the other device"},
    GameTextEntry{TextId::AlertRemoveFriend,
                  "Remove this friend?\nYou leave their friends list too"},
};

}  // namespace

// The table stays private to this translation unit, and only this view of it is visible elsewhere.
// A const object at namespace scope has internal linkage by default; the extern declaration in the
// included header is what lets GameText.cpp link to it. The view does not own the entries: it
// points into kEntries, which lives as long as the program, as do the string literals, so the
// pointers that gametext::text returns stay valid. The count comes from the array, whose size is
// deduced from its initialisers, so adding or removing an entry needs no other change here.
const GameTextCatalogue kEnglishTexts{kEntries.data(), kEntries.size()};
