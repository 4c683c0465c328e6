#pragma once
// QYDataAccess: the one lock of the player data, and a scope that holds it.
//
// The rule, for every record (QYUserInfoModel, QYGameFriendInfoModel,
// QYGameResultInfoModel, QYDrawCardResultInfoModel) and every member of the
// holders QYUserData, QYPlayerData and QYGameConfig:
//
// - One call is always safe, on any thread. Record accessors and holder
//   functions take the lock themselves; the holders' scalar and array members
//   are atomics, so a single read or write needs no scope.
// - Values that must agree are written or read inside one QYDataAccess scope.
//   The receive dispatcher holds one for all the writes of one message; a
//   main-thread reader holds one while it copies what it needs (a profile's
//   fields, the friends map, both fight counts).
// - QYUserData::gameFriends (a map) is touched only inside a scope, or
//   through the QYUserData functions that take the lock.
// - The lock is recursive: a scope may call accessors and holder functions.
//   Inside a scope, never post a notification, wait for another thread or do
//   I/O: observers on other threads take the same lock.

#include <mutex>

class QYDataAccess {
  public:
    /// Any thread: blocks until the lock is free, holds it until destroyed.
    QYDataAccess() : lock_(mutex()) {}
    QYDataAccess(const QYDataAccess&) = delete;
    QYDataAccess& operator=(const QYDataAccess&) = delete;

    /// The lock itself (never destroyed, so that a detached thread that
    /// still runs during process exit can take it).
    static std::recursive_mutex& mutex();

  private:
    std::lock_guard<std::recursive_mutex> lock_;
};
