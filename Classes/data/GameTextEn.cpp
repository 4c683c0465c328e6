// The English texts.
#include <array>

#include "data/GameTextCatalogue.h"

namespace {

constexpr std::array kEntries = {
    GameTextEntry{TextId::OnlinePlayers, "{n} playing now"},
    GameTextEntry{TextId::SharePictureNotSaved, "The share picture could not be saved"},
    GameTextEntry{TextId::SharePictureSavedTo, "Share picture saved to"},
    GameTextEntry{TextId::ShareReward, "Share reward: {n} Nubi"},
    GameTextEntry{TextId::SharePictureDownloaded, "Share picture downloaded as"},
    GameTextEntry{TextId::SharePictureNotDownloaded, "The share picture could not be downloaded"},
    GameTextEntry{TextId::CardCopies, "{n} copies owned"},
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
};

}  // namespace

const GameTextCatalogue kEnglishTexts{kEntries.data(), kEntries.size()};
