#pragma once
// ListView: a vertical scroll view of custom items (widgets), stacked from
// the top in the order they were added, `itemsMargin` apart, each centred
// horizontally. The inner container is as high as the items (at least the
// view's height); adding or removing items keeps the distance scrolled from
// the top.
//
// The view holds its items (each is a child of the inner container);
// removing an item releases it. Main thread only.

#include <cstddef>
#include <vector>

#include "engine/core/RefPtr.h"
#include "engine/ui/ScrollView.h"

namespace engine {

class ListView : public ScrollView {
  public:
    static ListView* create();

    /// Appends `item` (retained); an item that already has a parent is refused.
    void pushBackCustomItem(Widget* item);
    /// Inserts at `index` (clamped to the item count).
    void insertCustomItem(Widget* item, std::size_t index);
    void removeLastItem();
    void removeItem(std::size_t index);
    void removeAllItems();

    std::size_t getItemCount() const;
    /// Null past the end.
    Widget* getItem(std::size_t index) const;
    const std::vector<Widget*>& getItems() const;
    /// The item's index, or getItemCount() when it is not an item.
    std::size_t getIndex(const Widget* item) const;

    void setItemsMargin(float margin);
    float getItemsMargin() const { return margin_; }

    /// Lays the items out again (after an item's size changed).
    void doLayout();
    void setContentSize(Size size) override;

  protected:
    ListView() = default;
    bool init() override;

  private:
    /// Forgets the items that left the inner container some other way
    /// (removeFromParent on an item, say).
    void forgetDepartedItems() const;

    // The items, and a reference on each: an item removed from the inner
    // container by someone else stays valid until it is forgotten.
    mutable std::vector<Widget*> items_;
    mutable std::vector<RefPtr<Widget>> held_;
    float margin_ = 0.0f;
};

}  // namespace engine
