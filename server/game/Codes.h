#pragma once
// The codes players type or pass on: link codes and friend codes, 8 letters
// of an alphabet of 32 without look-alikes (no I, O, 0, 1), 40 bits from
// the system's random source. Any thread.

#include <string>
#include <string_view>

namespace mivo::server {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kCodeLength = 8;

std::string newCode();

/// A typed code as it is compared: upper case, spaces and dashes dropped.
/// Empty when what is left is not a code of the alphabet.
std::string normalizedCode(std::string_view typed);

}  // namespace mivo::server
