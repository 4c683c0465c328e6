#pragma once
// QYGameResultInfoModel: the server's verdict on one finished match.
// Accessors are safe on any thread (QYDataAccess).

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

class QYGameResultInfoModel : public engine::Ref {
  public:
    /// Main thread: a fresh record under deferred release.
    static QYGameResultInfoModel* create();
    /// Any thread: a fresh record owned by the returned handle.
    static engine::RefPtr<QYGameResultInfoModel> createShared();

    bool getIsWin() const;
    void setIsWin(bool isWin);
    int getGainedExp() const;
    void setGainedExp(int gainedExp);
    int getGainedNubi() const;
    void setGainedNubi(int gainedNubi);

    /// Logs the verdict and the gains in one line.
    void printDescription() const;

  protected:
    QYGameResultInfoModel() = default;
    ~QYGameResultInfoModel() override = default;

  private:
    bool isWin = false;
    int gainedExp = 0;
    int gainedNubi = 0;
};
