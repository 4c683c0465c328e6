/*
 * Adds a locked online state to the user profile; the setter stores any value unchecked.
 */
#include "data/QYGameFriendInfoModel.h"

#include "data/QYDataAccess.h"

QYGameFriendInfoModel* QYGameFriendInfoModel::create() {
    return engine::autoreleased(new QYGameFriendInfoModel());
}

// Bypasses deferred release, so the record lives as long as handles to it do.
engine::RefPtr<QYGameFriendInfoModel> QYGameFriendInfoModel::createShared() {
    return engine::RefPtr<QYGameFriendInfoModel>::adopt(new QYGameFriendInfoModel());
}

int QYGameFriendInfoModel::getOnlineState() const {
    QYDataAccess access;
    return onlineState;
}

void QYGameFriendInfoModel::setOnlineState(int value) {
    QYDataAccess access;
    onlineState = value;
}
