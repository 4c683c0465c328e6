#pragma once
// Head pictures for accounts: a 128 x 128 PNG made from the uid alone, so
// each account has its own and the same one every time. Any thread.

#include <cstdint>
#include <string>

namespace mivo::server {

inline constexpr int kHeadPictureSize = 128;

/// The PNG file's bytes; empty if encoding failed.
std::string renderHeadPicture(int32_t uid);

}  // namespace mivo::server
