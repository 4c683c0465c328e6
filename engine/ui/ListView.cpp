/*
 * Keeps a list of widgets in step with the children of the inner container and places them from
 * the top down. items_ and held_ run in parallel: the same index means the same widget, so every
 * change must touch both. Items can leave the container without the list being told, so methods
 * that use an index or a count first call forgetDepartedItems, and changes end in doLayout.
 */
#include "engine/ui/ListView.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine {

ListView* ListView::create() {
    auto* view = new ListView();
    return autoreleased(view, view->init());
}

bool ListView::init() {
    if (!ScrollView::init()) {
        return false;
    }
    setDirection(ScrollDirection::Vertical);
    return true;
}

void ListView::pushBackCustomItem(Widget* item) {
    insertCustomItem(item, items_.size());
}

void ListView::insertCustomItem(Widget* item, std::size_t index) {
    if (item == nullptr || item->getParent() != nullptr) {
        log("ListView '%s': item refused (%s)", getName().c_str(),
            item == nullptr ? "null" : "it already has a parent");
        return;
    }
    // Done before the clamp, so that index counts only the items still present.
    forgetDepartedItems();
    index = std::min(index, items_.size());
    getInnerContainer()->addChild(item);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
    held_.emplace(held_.begin() + static_cast<std::ptrdiff_t>(index), item);
    doLayout();
}

void ListView::removeLastItem() {
    forgetDepartedItems();
    if (!items_.empty()) {
        removeItem(items_.size() - 1);
    }
}

void ListView::removeItem(std::size_t index) {
    forgetDepartedItems();
    if (index >= items_.size()) {
        return;
    }
    // This reference keeps the item alive until removeChild is done, after held_ has given up its
    // own.
    RefPtr<Widget> item = held_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    getInnerContainer()->removeChild(item.get(), true);
    doLayout();
}

void ListView::removeAllItems() {
    std::vector<RefPtr<Widget>> items;
    // Both lists are empty before the first child is removed, while the local vector keeps the
    // items valid through the loop.
    items.swap(held_);
    items_.clear();
    for (const RefPtr<Widget>& item : items) {
        getInnerContainer()->removeChild(item.get(), true);
    }
    doLayout();
}

// Closes the gaps in place and keeps the order: if B of A, B, C has left, C moves to index 1 and
// both lists shrink to 2. It is const, and the lists mutable, because the getters call it.
void ListView::forgetDepartedItems() const {
    const Node* inner = getInnerContainer();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->getParent() == inner) {
            if (kept != i) {
                items_[kept] = items_[i];
                held_[kept] = std::move(held_[i]);
            }
            ++kept;
        }
    }
    items_.resize(kept);
    held_.resize(kept);
}

std::size_t ListView::getItemCount() const {
    forgetDepartedItems();
    return items_.size();
}

const std::vector<Widget*>& ListView::getItems() const {
    forgetDepartedItems();
    return items_;
}

Widget* ListView::getItem(std::size_t index) const {
    forgetDepartedItems();
    return index < items_.size() ? items_[index] : nullptr;
}

std::size_t ListView::getIndex(const Widget* item) const {
    forgetDepartedItems();
    auto it = std::find(items_.begin(), items_.end(), item);
    return static_cast<std::size_t>(it - items_.begin());
}

void ListView::setItemsMargin(float margin) {
    margin_ = margin;
    doLayout();
}

void ListView::setContentSize(Size size) {
    ScrollView::setContentSize(size);
    doLayout();
}

void ListView::doLayout() {
    if (getInnerContainer() == nullptr) {
        return;  // during construction
    }
    forgetDepartedItems();
    float total = 0.0f;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        total += items_[i]->getContentSize().height * items_[i]->getScaleY();
        if (i + 1 < items_.size()) {
            total += margin_;
        }
    }
    Size view = getContentSize();
    setInnerContainerSize(Size(view.width, total));
    // Read back rather than taken from total, as the container may be higher than the items; a
    // short list then still starts at the top.
    float top = getInnerContainerSize().height;
    for (Widget* item : items_) {
        Size s = item->getContentSize();
        float w = s.width * item->getScaleX();
        float h = s.height * item->getScaleY();
        Vec2 anchor = item->getAnchorPoint();
        // The position is that of the anchor. In a view 200 wide with top at 300, a 100 × 40 item
        // anchored at its middle goes to (100, 280); with a margin of 10 the next top is 250.
        item->setPosition((view.width - w) / 2.0f + anchor.x * w, top - h + anchor.y * h);
        top -= h + margin_;
    }
}

}  // namespace engine
