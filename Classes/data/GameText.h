#pragma once
// GameText: every text the game writes on screen from its code, by id, in
// the language the player reads (Chinese or English). The texts drawn into
// pictures are the pictures' own (tools/assetgen makes each language's; the
// English ones stand in from the resources' "en" folder). Log lines are not
// texts of this catalogue: they stay as they are.
//
// A text may hold "{n}", replaced by a number (format).
//
// The language is the process's one choice, set at start-up and by the
// lobby's switch; reading it is safe on any thread.

#include <optional>
#include <string>

enum class TextId {
    OnlinePlayers,              ///< the lobby's count of players online ({n})
    SharePictureNotSaved,       ///< a share whose picture could not be saved
    SharePictureSavedTo,        ///< the first line before the saved picture's folder and file
    ShareReward,                ///< Nubi granted for a share ({n})
    SharePictureDownloaded,     ///< a page's share: the line before the downloaded file's name
    SharePictureNotDownloaded,  ///< a page's share that could not be downloaded
    CardCopies,                 ///< the copies of a drawn card the player holds ({n})
    AccountDefaultName,         ///< the account overlay's name before the server gave one
    AccountGiveCodeHint,        ///< under the link code strip before a code is asked for
    AccountEnterCodeTitle,      ///< over the field for another device's code
    AccountRecoveryNote,        ///< where a lost device key comes back from (two lines)
    AccountCodeShownHint,       ///< under a link code just received
    AccountCodeUsed,            ///< the shown code was used by another device
    AccountCodeExpired,         ///< the shown code ran out
    AccountSignedOutOthers,     ///< other devices signed out ({n}: how many)
    AccountLinked,              ///< this device joined an account ({n}: its uid)
    AccountGivenAtStart,        ///< a uid given at start-up: no devices to link
    AccountNotConnected,        ///< the account buttons wait for the server
    AccountCodeLetters,         ///< a typed code of the wrong length ({n}: the letters)
    AccountJoining,             ///< a confirmed code being used
    // Friends made by code (the friends list's strip, add row and toasts).
    FriendCodeTitle,        ///< above the player's own code
    FriendCodePlaceholder,  ///< the empty add field
    FriendAdded,            ///< an addition made ({n}: the friend's uid)
    FriendCodeUnknown,      ///< no account has that code
    FriendAlready,          ///< the two are friends already
    FriendCodeOwn,          ///< the player's own code
    FriendTooManyTries,     ///< too many guesses: wait
    FriendListFull,         ///< 500 friends
    FriendNotAdded,         ///< an answer of another number
    FriendBefriendedBy,     ///< after the other player's name: they added this one
    FriendCodeCopied,       ///< the code is on the clipboard
    FriendLinkCopied,       ///< the link is on the clipboard
    FriendCodeNotCopied,    ///< no clipboard: copy the code by hand
    FriendLinkNotCopied,    ///< no clipboard: copy the link by hand
    FriendCodeLength,       ///< a typed code that is not 8 letters long
    FriendNotConnected,     ///< no proven connection to send on
    // The alerts' messages (QYAlertUtil; a '\n' between sentences, wrapped within the box).
    AlertExitGame,                ///< the match's back button: leave this match
    AlertDisconnect,              ///< the connection was lost
    AlertConnectTimeOut,          ///< no connection in time
    AlertMatchFail,               ///< no opponent found
    AlertGameInterruption,        ///< the opponent left
    AlertFriendFightGameOver,     ///< a friend fight ended
    AlertFriendFightRoomTimeOut,  ///< a friend fight's room timed out
    AlertNotEnoughNubi,           ///< too few Nubi for a draw
    AlertSignedInElsewhere,       ///< another login took this one's place
    AlertSignedOut,               ///< another device signed this one out
    AlertUseLink,                 ///< confirm: use the linked account
    AlertLinkRefused,             ///< a typed link code was refused
    AlertRemoveFriend,            ///< confirm: end a friendship
    Count
};

enum class Language { Chinese, English };

namespace gametext {

/// The text of `id` in the current language; "" for Count.
const char* text(TextId id);
/// The text of `id` in `language`.
const char* text(TextId id, Language language);
/// The text with "{n}" replaced by `n`.
std::string format(TextId id, long long n);
/// The text with "{n}" replaced by `value` as it is (a number the server
/// sent as text).
std::string format(TextId id, const std::string& value);

Language language();
void setLanguage(Language language);

/// "zh" or "en"; the resources' folder of a language's pictures ("" for
/// Chinese, the pictures' own language).
const char* code(Language language);
const char* pictureFolder(Language language);
/// "zh", "en" (any case), else nothing.
std::optional<Language> parseLanguage(const std::string& code);
/// The language for a POSIX locale ("zh_CN.UTF-8", "en_GB") or a browser's
/// ("zh-TW", "fr"): Chinese for zh…, and for C, POSIX or none (the game's
/// own language); English for any other.
Language languageOfLocale(const std::string& locale);

}  // namespace gametext
