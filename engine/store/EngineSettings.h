#pragma once
// The setting keys the engine's own backends read from the resolved
// configuration. Which program offers them, under which variables and options
// and with which defaults, is that program's business (it lists them in its
// SettingSpecs).
//
// Threads: constants only.

namespace engine::settings {

inline constexpr const char* kCaFile = "tls.ca_file";
inline constexpr const char* kResourceRoot = "resources.root";
inline constexpr const char* kHttpMaxBodyBytes = "http.max_body_bytes";
inline constexpr const char* kHttpTimeoutSeconds = "http.timeout_seconds";

}  // namespace engine::settings
