#include "engine/actions/Instant.h"

#include "engine/scene/Node.h"

namespace engine {

Show* Show::create() {
    return autoreleased(new Show());
}
void Show::update(float) {
    target_->setVisible(true);
}

Hide* Hide::create() {
    return autoreleased(new Hide());
}
void Hide::update(float) {
    target_->setVisible(false);
}

CallFunc* CallFunc::create(std::function<void()> function) {
    return autoreleased(new CallFunc(std::move(function)));
}
void CallFunc::update(float) {
    if (function_) {
        // A copy: the function may release the last reference to this action.
        auto f = function_;
        f();
    }
}

}  // namespace engine
