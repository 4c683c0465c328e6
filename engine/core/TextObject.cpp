/*
 * Creates texts, either autoreleased or owned by a handle, and reads them back as numbers.
 */
#include "engine/core/TextObject.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace engine {

TextObject* TextObject::create(std::string text) {
    return autoreleased(new TextObject(std::move(text)));
}

RefPtr<TextObject> TextObject::createShared(std::string text) {
    return RefPtr<TextObject>::adopt(new TextObject(std::move(text)));
}

RefPtr<TextObject> TextObject::createWithInt(int value) {
    // The longest 32-bit value, -2147483648, takes 12 bytes with its terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return createShared(digits);
}

int TextObject::intValue() const {
    // Parsing stops at the first non-digit, so "12abc" gives 12; strtoll saturates, so huge
    // numbers still reach the clamp.
    long long value = std::strtoll(text_.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace engine
