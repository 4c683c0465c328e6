#pragma once
// Head pictures for accounts: a 128 x 128 PNG made from the uid alone, so
// each account has its own and the same one every time: the face of the
// animal in the account's generated name on a soft disc of the uid's own
// colour. Any thread.

#include <cstdint>
#include <string>

namespace mivo::server {

class AnimalFaces;

inline constexpr int kHeadPictureSize = 128;

/// The PNG file's bytes (RGBA, transparent outside the disc); empty if
/// encoding failed. A face missing from `faces` is drawn as a simple smile.
std::string renderHeadPicture(int32_t uid, const AnimalFaces& faces);

}  // namespace mivo::server
