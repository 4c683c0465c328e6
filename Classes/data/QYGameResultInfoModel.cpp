/*
 * Keeps one match's verdict and gains behind the shared data lock. Accessors lock per call, while
 * printDescription takes a single snapshot of all three fields.
 */
#include "data/QYGameResultInfoModel.h"

#include "data/QYDataAccess.h"
#include "engine/core/Log.h"

QYGameResultInfoModel* QYGameResultInfoModel::create() {
    return engine::autoreleased(new QYGameResultInfoModel());
}

engine::RefPtr<QYGameResultInfoModel> QYGameResultInfoModel::createShared() {
    return engine::RefPtr<QYGameResultInfoModel>::adopt(new QYGameResultInfoModel());
}

bool QYGameResultInfoModel::getIsWin() const {
    QYDataAccess access;
    return isWin;
}
void QYGameResultInfoModel::setIsWin(bool value) {
    QYDataAccess access;
    isWin = value;
}
int QYGameResultInfoModel::getGainedExp() const {
    QYDataAccess access;
    return gainedExp;
}
void QYGameResultInfoModel::setGainedExp(int value) {
    QYDataAccess access;
    gainedExp = value;
}
int QYGameResultInfoModel::getGainedNubi() const {
    QYDataAccess access;
    return gainedNubi;
}
void QYGameResultInfoModel::setGainedNubi(int value) {
    QYDataAccess access;
    gainedNubi = value;
}

// Copies the fields under one lock, so the line cannot mix two results if the writer also sets
// them in one scope. The inner block ends before logging, because I/O does not belong under the
// lock; a caller that already holds it would defeat this.
void QYGameResultInfoModel::printDescription() const {
    bool win;
    int exp;
    int nubi;
    {
        QYDataAccess access;
        win = isWin;
        exp = gainedExp;
        nubi = gainedNubi;
    }
    engine::log("游戏结果：%s, 获得的经验：%d, 获得的Nubi：%d", win ? "胜利" : "失败", exp, nubi);
}
