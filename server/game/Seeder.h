#pragma once
// Fills a new database on first start: the pool of simulated opponents and
// the seed accounts with their friendships (docs/server.md, "--seed").
// Called once on the thread that starts the server.

#include <cstdint>
#include <string>

namespace mivo::server {

class Logger;
class Store;
struct ServerOptions;

/// Uids from here up belong to simulated players; no client may log in as one.
inline constexpr int32_t kFirstBotUid = 900000001;
inline constexpr int32_t kLastPlayerUid = kFirstBotUid - 1;

/// Seed the store unless an earlier start already did. False with `error`
/// set when the seed file is unreadable or malformed, or the store fails;
/// nothing is then written.
bool seedNewDatabase(Store& store, const ServerOptions& options, Logger& log, std::string& error);

}  // namespace mivo::server
