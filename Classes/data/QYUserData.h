#pragma once
// QYUserData: the logged-in user, for the whole process. Nothing is saved;
// the server refills it after every login.
//
// Thread rule (see QYDataAccess.h): the receive thread writes, the main
// thread reads and writes a few members. Scalars and card flags are atomic;
// `gameFriends` is used only inside a QYDataAccess scope or through the
// functions below, which take the lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <vector>

#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/RefPtr.h"

class QYUserData {
  public:
    using FriendMap = std::map<int, engine::RefPtr<QYGameFriendInfoModel>>;

    /// Most friends kept; the server's list may be longer, the friends list
    /// shows no more.
    static constexpr std::size_t kMaxGameFriends = 500;

    /// The uid the client logs in with (sent after "<#CONNECT#>").
    static std::atomic<int> loginUid;
    /// The user's profile: created during static initialisation, never
    /// replaced and never released; only its fields change.
    static QYUserInfoModel* const userInfo;
    /// The Nubi balance; written together with userInfo's Nubi (setupNubi).
    static std::atomic<int> nubiCount;
    /// Entry k - 1 is true when the user owns card number k.
    static std::array<std::atomic<bool>, 10> niangCard;
    /// Entry k - 1: the copies of card k the user holds, as the server last
    /// told ("<#CARD_COPIES#>"); 0 until it told.
    static std::array<std::atomic<int>, 10> cardCopies;
    /// The user's friends by uid. Under QYDataAccess only.
    static FriendMap& gameFriends;
    /// Online states changed since the friends list last rebuilt itself.
    static std::atomic<bool> isRefreshFriendList;

    /// Any thread: loginUid 1, no Nubi, no cards, no friends, no refresh.
    /// userInfo is not touched.
    static void resetUserData();

    /// Any thread: nubiCount and userInfo's Nubi, under one lock.
    static void setupNubi(int nubi);
    /// Any thread: inserts `model` under its uid, replacing (and releasing)
    /// a record of the same uid; false (nothing kept) for null or for a new
    /// uid once kMaxGameFriends are held.
    static bool insertGameFriend(QYGameFriendInfoModel* model);
    /// Any thread: drops the friend of that uid (released outside the
    /// lock); false when there was none.
    static bool removeGameFriend(int uid);
    /// Any thread: the friend of that uid, or null.
    static engine::RefPtr<QYGameFriendInfoModel> findGameFriend(int uid);
    /// Any thread: the friends in uid order (a copy of the map's handles).
    static std::vector<engine::RefPtr<QYGameFriendInfoModel>> copyGameFriends();
};
