// The Chinese texts (the game's own language).
#include <array>

#include "data/GameTextCatalogue.h"

namespace {

constexpr std::array kEntries = {
    GameTextEntry{TextId::OnlinePlayers, "{n} 人正在玩"},
    GameTextEntry{TextId::SharePictureNotSaved, "分享图片未能保存"},
    GameTextEntry{TextId::SharePictureSavedTo, "分享图片已保存到"},
    GameTextEntry{TextId::ShareReward, "分享奖励：获得 {n} Nubi"},
    GameTextEntry{TextId::SharePictureDownloaded, "分享图片已下载"},
    GameTextEntry{TextId::SharePictureNotDownloaded, "分享图片未能下载"},
    GameTextEntry{TextId::CardCopies, "已有 {n} 张"},
};

}  // namespace

const GameTextCatalogue kChineseTexts{kEntries.data(), kEntries.size()};
