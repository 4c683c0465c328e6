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
};

}  // namespace

const GameTextCatalogue kEnglishTexts{kEntries.data(), kEntries.size()};
