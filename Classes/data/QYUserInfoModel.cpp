/*
 * Keeps one player's profile behind QYDataAccess, field by field. Each getter and setter opens its
 * own scope, so two calls in a row may see different moments; a caller that needs several fields
 * to agree must hold a scope around them. The copy and the reset touch the fields directly inside
 * a single scope for the same reason.
 */
#include "data/QYUserInfoModel.h"

#include "data/QYDataAccess.h"

namespace {
// Building a std::string from a null pointer is undefined, so null is stored as an empty text.
std::string textOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}
}  // namespace

QYUserInfoModel* QYUserInfoModel::create() {
    return engine::autoreleased(new QYUserInfoModel());
}

engine::RefPtr<QYUserInfoModel> QYUserInfoModel::createShared() {
    return engine::RefPtr<QYUserInfoModel>::adopt(new QYUserInfoModel());
}

QYUserInfoModel* QYUserInfoModel::createHeldForever() {
    return new QYUserInfoModel();  // its first reference is the holder's
}

int QYUserInfoModel::getUid() const {
    QYDataAccess access;
    return uid;
}
void QYUserInfoModel::setUid(int value) {
    QYDataAccess access;
    uid = value;
}
std::string QYUserInfoModel::getName() const {
    QYDataAccess access;
    // The returned copy is made before `access` is destroyed, so a setter on another thread cannot
    // change it halfway.
    return name;
}
void QYUserInfoModel::setName(const char* value) {
    QYDataAccess access;
    name = textOrEmpty(value);
}
std::string QYUserInfoModel::getHeadUrl() const {
    QYDataAccess access;
    return headUrl;
}
void QYUserInfoModel::setHeadUrl(const char* value) {
    QYDataAccess access;
    headUrl = textOrEmpty(value);
}
int QYUserInfoModel::getLevel() const {
    QYDataAccess access;
    return level;
}
void QYUserInfoModel::setLevel(int value) {
    QYDataAccess access;
    level = value;
}
int QYUserInfoModel::getCurrentExp() const {
    QYDataAccess access;
    return currentExp;
}
void QYUserInfoModel::setCurrentEXP(int value) {
    QYDataAccess access;
    currentExp = value;
}
int QYUserInfoModel::getSumExp() const {
    QYDataAccess access;
    return sumExp;
}
void QYUserInfoModel::setSumExp(int value) {
    QYDataAccess access;
    sumExp = value;
}
int QYUserInfoModel::getNubiCount() const {
    QYDataAccess access;
    return nubi;
}
void QYUserInfoModel::setNubi(int value) {
    QYDataAccess access;
    nubi = value;
}
bool QYUserInfoModel::isConcern() const {
    QYDataAccess access;
    return concern;
}
void QYUserInfoModel::setConcern(bool value) {
    QYDataAccess access;
    concern = value;
}

void QYUserInfoModel::setupInfoWithModel(QYUserInfoModel* other) {
    if (other == nullptr || other == this) {
        return;
    }
    // The one scope covers the reads from `other` as well as the writes here, so no accessor of
    // either record can run between two fields.
    QYDataAccess access;
    uid = other->uid;
    name = other->name;
    headUrl = other->headUrl;
    level = other->level;
    currentExp = other->currentExp;
    sumExp = other->sumExp;
    nubi = other->nubi;
}

void QYUserInfoModel::resetModel() {
    QYDataAccess access;
    uid = 0;
    name.clear();
    headUrl.clear();
    // Level starts at 1, not 0, as in the member's initialiser; the two must be kept the same.
    level = 1;
    currentExp = 0;
    sumExp = 0;
    nubi = 0;
    concern = false;
}
