#pragma once
// QYGameFriendCellNode: one row of the friends list — a friend's round head,
// name, level and online state, for an online friend the invite button, and
// the remove button (the list asks before it removes).
//
// Rows are reused for other friends: setupCellWithModel writes every part of
// the look that belongs to a state (online, in a fight, offline), so a row
// keeps no trace of the friend it showed before. A state outside those three
// leaves the previous look (name, level and head are still rewritten).
//
// Main thread only.

#include <functional>

#include "engine/render/Color.h"
#include "engine/ui/Widget.h"

namespace engine {
class Button;
class Node;
class Sprite;
class Text;
}  // namespace engine
class QYGameFriendInfoModel;
class QYImageView;

class QYGameFriendCellNode : public engine::Widget {
  public:
    using YueCallback = std::function<void(int friendUid)>;

    static constexpr int kOffline = 0;
    static constexpr int kOnline = 1;
    static constexpr int kInFight = 2;

    /// A row filled from `model` (not retained), under deferred release; null
    /// when the layout cannot be loaded.
    static QYGameFriendCellNode* createWithModel(QYGameFriendInfoModel* model);

    /// Refills the row from `model`; null is ignored.
    void setupCellWithModel(QYGameFriendInfoModel* model);
    int getFriendId() const { return friendId_; }
    int getOnlineState() const { return onlineState_; }
    void setupYueBtnClickedCallback(const YueCallback& callback) { yueCallback_ = callback; }
    void setupRemoveBtnClickedCallback(const YueCallback& callback) { removeCallback_ = callback; }

    // --- parts, for tests and the autoplayer ---
    engine::Button* getYueButton() const { return yueButton_; }
    engine::Button* getRemoveButton() const { return removeButton_; }
    engine::Sprite* getStateSprite() const { return stateSprite_; }
    engine::Text* getNameText() const { return nameText_; }
    engine::Text* getLevelText() const { return levelText_; }
    engine::Sprite* getBox() const { return box_; }
    engine::Sprite* getLevelSprite() const { return levelSprite_; }
    engine::Node* getHeadFrame() const { return headFrame_; }
    QYImageView* getHeadImage() const { return headImage_; }

  protected:
    QYGameFriendCellNode() = default;
    ~QYGameFriendCellNode() override;
    bool initUI();

  private:
    struct Look;
    void applyLook(const Look& look);

    engine::Node* root_ = nullptr;
    engine::Sprite* box_ = nullptr;
    engine::Text* nameText_ = nullptr;
    engine::Sprite* levelSprite_ = nullptr;
    engine::Text* levelText_ = nullptr;
    engine::Sprite* stateSprite_ = nullptr;
    engine::Button* yueButton_ = nullptr;
    engine::Button* removeButton_ = nullptr;
    engine::Node* headNode_ = nullptr;
    QYImageView* headImage_ = nullptr;
    engine::Node* headFrame_ = nullptr;
    int friendId_ = -1;
    int onlineState_ = kOffline;
    YueCallback yueCallback_;
    YueCallback removeCallback_;
};
