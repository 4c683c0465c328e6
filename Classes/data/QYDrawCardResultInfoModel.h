#pragma once
// QYDrawCardResultInfoModel: the server's answer to a card draw.
// Accessors are safe on any thread (QYDataAccess).

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

class QYDrawCardResultInfoModel : public engine::Ref {
  public:
    /// Main thread: a fresh record under deferred release.
    static QYDrawCardResultInfoModel* create();
    /// Any thread: a fresh record owned by the returned handle.
    static engine::RefPtr<QYDrawCardResultInfoModel> createShared();

    bool getIsGetCard() const;
    void setIsGetCard(bool isGetCard);
    /// 1 to 10 when a card was drawn.
    int getCardNumber() const;
    void setCardNumber(int cardNumber);
    /// Collection milestone reached by this draw; 0 means none.
    int getGatherNumber() const;
    void setGatherNumber(int gatherNumber);
    /// The drawn card was in the collection before this draw (a copy). The
    /// answer carries no count of copies; this is read from the collection
    /// the client held when the answer came.
    bool getWasOwned() const;
    void setWasOwned(bool wasOwned);

  protected:
    QYDrawCardResultInfoModel() = default;
    ~QYDrawCardResultInfoModel() override = default;

  private:
    bool isGetCard = false;
    int cardNumber = 0;
    int gatherNumber = 0;
    bool wasOwned = false;
};
