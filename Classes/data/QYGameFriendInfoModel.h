#pragma once
// QYGameFriendInfoModel: a friend's profile with its online state
// (0 offline, 1 online, 2 in a fight; other values are kept as they come).

#include "data/QYUserInfoModel.h"

class QYGameFriendInfoModel : public QYUserInfoModel {
  public:
    /// Main thread: a fresh record under deferred release.
    static QYGameFriendInfoModel* create();
    /// Any thread: a fresh record owned by the returned handle.
    static engine::RefPtr<QYGameFriendInfoModel> createShared();

    int getOnlineState() const;
    void setOnlineState(int onlineState);

  protected:
    QYGameFriendInfoModel() = default;
    ~QYGameFriendInfoModel() override = default;

  private:
    int onlineState = 0;
};
