/*
 * Hands platform text to one receiver at a time: begin installs it and issues a token, and end
 * with that token releases it.
 */
#include "engine/input/TextInput.h"

namespace engine {

void TextInput::setPlatformSwitch(PlatformSwitch platformSwitch) {
    platformSwitch_ = std::move(platformSwitch);
    // A field may already hold the input; its area was not kept, so a default Rect is sent.
    if (platformSwitch_ && isActive()) {
        platformSwitch_(true, Rect());
    }
}

int TextInput::begin(Receiver receiver, const Rect& area) {
    Receiver previous = std::move(receiver_);
    receiver_ = std::move(receiver);
    if (isActive() && previous.onLost) {
        previous.onLost();
    }
    token_ = ++lastToken_;
    if (platformSwitch_) {
        platformSwitch_(true, area);
    }
    return token_;
}

void TextInput::end(int token) {
    // After begins that returned 1 and 2, end(1) stops here and the second holder stays.
    if (token == 0 || token != token_) {
        return;
    }
    token_ = 0;
    Receiver ended;
    // Moved out before the reset, so the closing empty composition still reaches the field once
    // the hold is gone.
    ended.onComposition = std::move(receiver_.onComposition);
    receiver_ = Receiver();
    if (platformSwitch_) {
        platformSwitch_(false, Rect());
    }
    if (ended.onComposition) {
        ended.onComposition(std::string());
    }
}

void TextInput::deliverText(const std::string& text) {
    if (isActive() && receiver_.onText && !text.empty()) {
        receiver_.onText(text);
    }
}

void TextInput::deliverComposition(const std::string& composition) {
    // Unlike text, an empty composition passes: it signals the end.
    if (isActive() && receiver_.onComposition) {
        receiver_.onComposition(composition);
    }
}

}  // namespace engine
