/*
 * Holds the logged-in user's state for the whole process and changes it under the player data
 * lock. The functions that drop friend records first move the handles into a local declared
 * outside the locked scope, so the records' destructors run after the lock is free. Readers get
 * copies of handles, which keep a friend alive even if another thread removes it from the map
 * meanwhile.
 */
#include "data/QYUserData.h"

#include "data/QYDataAccess.h"

std::atomic<int> QYUserData::loginUid{1};
QYUserInfoModel* const QYUserData::userInfo = QYUserInfoModel::createHeldForever();
std::atomic<int> QYUserData::nubiCount{0};
std::array<std::atomic<bool>, 10> QYUserData::niangCard{};
std::array<std::atomic<int>, 10> QYUserData::cardCopies{};
// Never destroyed: a receive thread may still write it while the process ends.
QYUserData::FriendMap& QYUserData::gameFriends = *new QYUserData::FriendMap();
std::atomic<bool> QYUserData::isRefreshFriendList{false};

void QYUserData::resetUserData() {
    FriendMap released;
    {
        QYDataAccess access;
        loginUid = 1;
        nubiCount = 0;
        for (auto& card : niangCard) {
            card = false;
        }
        for (auto& copies : cardCopies) {
            copies = 0;
        }
        // Swapping with the empty local clears the map in one cheap step, however many friends it
        // held.
        released.swap(gameFriends);
        isRefreshFriendList = false;
    }
    // The records are released here, outside the lock.
}

void QYUserData::setupNubi(int nubi) {
    QYDataAccess access;
    nubiCount = nubi;
    userInfo->setNubi(nubi);
}

bool QYUserData::insertGameFriend(QYGameFriendInfoModel* model) {
    if (model == nullptr) {
        return false;
    }
    engine::RefPtr<QYGameFriendInfoModel> old;
    {
        QYDataAccess access;
        // The key is the uid at this moment; a later setUid on the record would not move its
        // entry.
        auto it = gameFriends.find(model->getUid());
        if (it == gameFriends.end()) {
            // The limit stops new uids only: with 500 friends held, a record for a uid already
            // present still replaces the old one.
            if (gameFriends.size() >= kMaxGameFriends) {
                return false;
            }
            // A new uid gets an empty handle first, so that new and replaced entries share the
            // steps below.
            it = gameFriends.emplace(model->getUid(), nullptr).first;
        }
        // The replaced friend is released after the lock is dropped.
        old.swap(it->second);
        it->second.reset(model);
    }
    return true;
}

bool QYUserData::removeGameFriend(int uid) {
    engine::RefPtr<QYGameFriendInfoModel> removed;
    {
        QYDataAccess access;
        auto it = gameFriends.find(uid);
        if (it == gameFriends.end()) {
            return false;
        }
        removed = std::move(it->second);
        gameFriends.erase(it);
    }
    return true;
}

engine::RefPtr<QYGameFriendInfoModel> QYUserData::findGameFriend(int uid) {
    QYDataAccess access;
    auto it = gameFriends.find(uid);
    return it != gameFriends.end() ? it->second : nullptr;
}

std::vector<engine::RefPtr<QYGameFriendInfoModel>> QYUserData::copyGameFriends() {
    QYDataAccess access;
    std::vector<engine::RefPtr<QYGameFriendInfoModel>> friends;
    friends.reserve(gameFriends.size());
    for (const auto& entry : gameFriends) {
        friends.push_back(entry.second);
    }
    return friends;
}
