#pragma once
// `mivo-server --make-link-code UID`: the operator's way to hand an account
// to a device (one made without a key, or one whose player lost every
// device). Opens only the database, so it works beside a running server:
// link codes live there.

namespace mivo::server {

struct ServerOptions;

/// Prints the code alone on standard output; the exit status (0 made, 1 no
/// such account or the database refused).
int makeLinkCode(const ServerOptions& options);

}  // namespace mivo::server
