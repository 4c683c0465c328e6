#pragma once
// Whether bytes are well-formed UTF-8 (RFC 3629): no overlong forms, no
// surrogates, nothing past U+10FFFF. Clients decode names as UTF-8 and
// would show bytes that are not as whatever their decoder makes of them.

#include <string_view>

namespace mivo::server {

bool isValidUtf8(std::string_view text);

}  // namespace mivo::server
