#pragma once
// QYUserInfoModel: the profile of one player (the user, the opponent, an
// inviter, a friend). Every accessor is safe on any thread (QYDataAccess);
// texts are returned as copies.

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

class QYUserInfoModel : public engine::Ref {
  public:
    /// Main thread: a fresh record under deferred release (end of frame).
    static QYUserInfoModel* create();
    /// Any thread: a fresh record owned by the returned handle (the receive
    /// thread has no frame whose pool could release it).
    static engine::RefPtr<QYUserInfoModel> createShared();
    /// Any thread: a fresh record whose one reference is never given up,
    /// for the holders that last the whole process.
    static QYUserInfoModel* createHeldForever();

    int getUid() const;
    void setUid(int uid);
    std::string getName() const;
    void setName(const char* name);
    std::string getHeadUrl() const;
    void setHeadUrl(const char* headUrl);
    int getLevel() const;
    void setLevel(int level);
    int getCurrentExp() const;
    void setCurrentEXP(int currentExp);
    int getSumExp() const;
    void setSumExp(int sumExp);
    int getNubiCount() const;
    void setNubi(int nubi);
    bool isConcern() const;
    void setConcern(bool concern);

    /// Copies everything but `concern` from `other` (null is ignored).
    void setupInfoWithModel(QYUserInfoModel* other);
    /// Every field back to its initial value.
    void resetModel();

  protected:
    QYUserInfoModel() = default;
    ~QYUserInfoModel() override = default;

  private:
    int uid = 0;
    std::string name;
    std::string headUrl;
    int level = 1;
    int currentExp = 0;
    int sumExp = 0;
    int nubi = 0;
    bool concern = false;
};
