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
    // Friends made by code.
    GameTextEntry{TextId::FriendCodeTitle, "我的好友码"},
    GameTextEntry{TextId::FriendCodePlaceholder, "输入好友码"},
    GameTextEntry{TextId::FriendAdded, "已添加好友（ID {n}）"},
    GameTextEntry{TextId::FriendCodeUnknown, "没有这个好友码，请核对后再试"},
    GameTextEntry{TextId::FriendAlready, "你们已经是好友了"},
    GameTextEntry{TextId::FriendCodeOwn, "这是你自己的好友码"},
    GameTextEntry{TextId::FriendTooManyTries, "尝试次数太多，请过一会儿再试"},
    GameTextEntry{TextId::FriendListFull, "好友已满（最多 500 位），删掉一些再加吧"},
    GameTextEntry{TextId::FriendNotAdded, "没能添加好友"},
    GameTextEntry{TextId::FriendBefriendedBy, " 用你的好友码加你为好友了"},
    GameTextEntry{TextId::FriendCodeCopied, "好友码已复制"},
    GameTextEntry{TextId::FriendLinkCopied, "好友链接已复制"},
    GameTextEntry{TextId::FriendCodeNotCopied, "无法复制，请手动抄下好友码"},
    GameTextEntry{TextId::FriendLinkNotCopied, "无法复制，请手动抄下好友链接"},
    GameTextEntry{TextId::FriendCodeLength, "好友码是 8 个字母或数字"},
    GameTextEntry{TextId::FriendNotConnected, "未连接到服务器"},
};

}  // namespace

const GameTextCatalogue kChineseTexts{kEntries.data(), kEntries.size()};
