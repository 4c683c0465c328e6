/*
 * Keeps the fields of a draw's answer behind the player data lock, with one short scope in each
 * getter and setter. Two calls in a row may therefore see different answers unless the caller
 * holds an outer scope, which the recursive lock permits.
 */
#include "data/QYDrawCardResultInfoModel.h"

#include "data/QYDataAccess.h"

QYDrawCardResultInfoModel* QYDrawCardResultInfoModel::create() {
    return engine::autoreleased(new QYDrawCardResultInfoModel());
}

engine::RefPtr<QYDrawCardResultInfoModel> QYDrawCardResultInfoModel::createShared() {
    return engine::RefPtr<QYDrawCardResultInfoModel>::adopt(new QYDrawCardResultInfoModel());
}

bool QYDrawCardResultInfoModel::getIsGetCard() const {
    QYDataAccess access;
    // The result is copied out before `access` is destroyed, so the read itself happens under the
    // lock.
    return isGetCard;
}
void QYDrawCardResultInfoModel::setIsGetCard(bool value) {
    QYDataAccess access;
    isGetCard = value;
}
int QYDrawCardResultInfoModel::getCardNumber() const {
    QYDataAccess access;
    return cardNumber;
}
void QYDrawCardResultInfoModel::setCardNumber(int value) {
    QYDataAccess access;
    cardNumber = value;
}
int QYDrawCardResultInfoModel::getGatherNumber() const {
    QYDataAccess access;
    return gatherNumber;
}
void QYDrawCardResultInfoModel::setGatherNumber(int value) {
    QYDataAccess access;
    gatherNumber = value;
}
bool QYDrawCardResultInfoModel::getWasOwned() const {
    QYDataAccess access;
    return wasOwned;
}
void QYDrawCardResultInfoModel::setWasOwned(bool value) {
    QYDataAccess access;
    wasOwned = value;
}
