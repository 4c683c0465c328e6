/*
 * Derives a name and an animal from a uid by arithmetic alone: mix() scrambles the uid and the
 * result indexes two fixed tables. generatedName() gets its animal through animalOf(), so name and
 * picture agree. Reordering or resizing a table changes what existing uids map to.
 */
#include "server/game/Names.h"

#include <array>

namespace mivo::server {
namespace {

constexpr std::array<std::string_view, 24> kAdjectives = {
    "勇敢的", "快乐的", "机灵的", "可爱的", "温柔的", "淘气的", "聪明的", "幸运的",
    "安静的", "活泼的", "勤劳的", "害羞的", "调皮的", "威风的", "开心的", "好奇的",
    "闪亮的", "迷糊的", "酷酷的", "爱笑的", "贪吃的", "认真的", "悠闲的", "飞快的"};

constexpr std::array<Animal, 24> kAnimals = {{
    {"熊猫", U'\U0001F43C'},   {"老虎", U'\U0001F42F'}, {"狐狸", U'\U0001F98A'},
    {"考拉", U'\U0001F428'},   {"兔子", U'\U0001F430'}, {"小猫", U'\U0001F431'},
    {"小狗", U'\U0001F436'},   {"小熊", U'\U0001F43B'}, {"猴子", U'\U0001F435'},
    {"青蛙", U'\U0001F438'},   {"小猪", U'\U0001F437'}, {"奶牛", U'\U0001F42E'},
    {"仓鼠", U'\U0001F439'},   {"老鼠", U'\U0001F42D'}, {"狮子", U'\U0001F981'},
    {"灰狼", U'\U0001F43A'},   {"企鹅", U'\U0001F427'}, {"小鸡", U'\U0001F414'},
    {"猫头鹰", U'\U0001F989'}, {"小马", U'\U0001F434'}, {"独角兽", U'\U0001F984'},
    {"小龙", U'\U0001F432'},   {"野猪", U'\U0001F417'}, {"浣熊", U'\U0001F99D'},
}};

// Scatters neighbouring uids over the tables. Unsigned arithmetic lets the multiplications wrap; 0
// stays 0.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

std::span<const Animal> animals() {
    return kAnimals;
}

const Animal& animalOf(int32_t uid) {
    // Without the shift both tables, being of equal size, would get the same index, and just 24 of
    // the 576 combinations could occur.
    return kAnimals[(mix(static_cast<uint32_t>(uid)) >> 8) % kAnimals.size()];
}

std::string generatedName(int32_t uid) {
    const uint32_t h = mix(static_cast<uint32_t>(uid));
    std::string name(kAdjectives[h % kAdjectives.size()]);
    name += animalOf(uid).name;
    return name;
}

}  // namespace mivo::server
