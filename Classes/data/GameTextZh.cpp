// The Chinese texts (the game's own language).
#include <array>

#include "data/GameTextCatalogue.h"

namespace {

// Pairs each TextId with its Chinese wording in one constant table, which the catalogue at the end
// of the file exposes. A {n} marks the place of a number supplied at run time: the friends list
// formats FriendAdded with a uid, so uid 1234 reads 已添加好友（ID 1234）. A \n breaks an alert's message
// into two lines. FriendBefriendedBy begins with a space because the friends list appends it
// directly to a player's name. Some limits are written out as digits, so the 500 in FriendListFull
// and the 8 in FriendCodeLength must change together with kMaxGameFriends and kCodeLetters.
constexpr std::array kEntries = {
    GameTextEntry{TextId::OnlinePlayers, "{n} 人正在玩"},
    GameTextEntry{TextId::SharePictureNotSaved, "分享图片未能保存"},
    GameTextEntry{TextId::SharePictureSavedTo, "分享图片已保存到"},
    GameTextEntry{TextId::ShareReward, "分享奖励：获得 {n} Nubi"},
    GameTextEntry{TextId::SharePictureDownloaded, "分享图片已下载"},
    GameTextEntry{TextId::SharePictureNotDownloaded, "分享图片未能下载"},
    GameTextEntry{TextId::CardCopies, "已有 {n} 张"},
    GameTextEntry{TextId::AccountDefaultName, "玩家"},
    GameTextEntry{TextId::AccountGiveCodeHint, "在另一台设备上输入这个关联码"},
    GameTextEntry{TextId::AccountEnterCodeTitle, "我已经在玩：输入关联码"},
    GameTextEntry{TextId::AccountRecoveryNote,
                  "设备密钥只保存在这台设备上。丢了它，只能用已关联的设备\n"
                  "或服务器运营者给的关联码找回账号。"},
    GameTextEntry{TextId::AccountCodeShownHint, "10 分钟内在另一台设备上输入，只能用一次"},
    GameTextEntry{TextId::AccountCodeUsed, "另一台设备已经加入这个账号"},
    GameTextEntry{TextId::AccountCodeExpired, "关联码已过期，可以重新生成"},
    GameTextEntry{TextId::AccountSignedOutOthers, "已让 {n} 台其他设备退出登录"},
    GameTextEntry{TextId::AccountLinked, "这台设备已加入账号 ID {n}"},
    GameTextEntry{TextId::AccountGivenAtStart, "这个账号由启动参数给定，不能关联设备"},
    GameTextEntry{TextId::AccountNotConnected, "未连接到服务器"},
    GameTextEntry{TextId::AccountCodeLetters, "关联码是 {n} 个字母或数字"},
    GameTextEntry{TextId::AccountJoining, "正在加入关联的账号…"},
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
    // The alerts' messages.
    GameTextEntry{TextId::AlertExitGame, "确定要离开这局对战吗？\n离开后本局结束，返回大厅"},
    GameTextEntry{TextId::AlertDisconnect, "与服务器的连接断开了\n请检查网络后重新连接"},
    GameTextEntry{TextId::AlertConnectTimeOut, "连接服务器超时\n请稍后再试"},
    GameTextEntry{TextId::AlertMatchFail, "暂时没有找到对手\n请稍后再试一次"},
    GameTextEntry{TextId::AlertGameInterruption, "对方中途退出了游戏\n本局对战结束"},
    GameTextEntry{TextId::AlertFriendFightGameOver, "这局对战已经结束\n即将返回大厅"},
    GameTextEntry{TextId::AlertFriendFightRoomTimeOut, "对战房间等待超时\n即将返回大厅"},
    GameTextEntry{TextId::AlertNotEnoughNubi, "抽一次萌娘卡需要 50 Nubi\n多赢几局再来吧"},
    GameTextEntry{TextId::AlertSignedInElsewhere,
                  "你的账号在另一台设备上登录了\n这里不会自动重新连接"},
    GameTextEntry{TextId::AlertSignedOut,
                  "另一台设备让这台设备退出了登录\n用关联码可以重新加入账号"},
    GameTextEntry{TextId::AlertUseLink, "这台设备将改用关联的账号\n现在的账号只能靠它的关联码找回"},
    GameTextEntry{TextId::AlertLinkRefused, "关联码不对、已过期或已用过\n请在另一台设备上重新生成"},
    GameTextEntry{TextId::AlertRemoveFriend, "确定删除这位好友吗？\n对方的好友列表里也会删除你"},
};

}  // namespace

// The catalogue gets the table's address and its length. The length comes from the array itself,
// whose size is deduced from the entries, so a new text needs only a new line in the table and no
// count to update. The table has static storage, so the address stays valid for the whole process,
// and being constexpr it is filled in before any run-time initialisation can reach for it.
const GameTextCatalogue kChineseTexts{kEntries.data(), kEntries.size()};
