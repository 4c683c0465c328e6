#pragma once
// Which WebSocket upgrades the door takes. A browser sends Origin with every
// upgrade and lets any page open a WebSocket anywhere, so without this rule a
// hostile page a player visits could open a game connection from that
// player's browser to a server only the player can reach. Taken: upgrades on
// "/" while the door is open, without an Origin (no browser page) or whose
// Origin is the page's own (the scheme of the port and the Host asked for,
// or what a reverse proxy at a trusted address forwards) or one the operator
// named.

#include <string>
#include <vector>

#include "server/http/WebRequest.h"
#include "server/http/WebServer.h"

namespace mivo::server {

struct DoorRules {
    bool open = false;
    std::vector<std::string> origins;        // --web-origin, as given
    std::vector<std::string> forwardedFrom;  // --forwarded-from addresses
};

/// 0 when the upgrade may go through the door, else the answer's status:
/// 404 for a closed door or another path, 403 for a foreign origin.
int doorRefusal(const DoorRules& rules, const WebRequest& request, const WebPeer& peer);

/// The origin the page was loaded from as this request names it: the
/// port's scheme and the Host header (lower case), or the forwarded scheme
/// and host when the peer is a trusted proxy that sent them. Empty without
/// a Host.
std::string ownOrigin(const DoorRules& rules, const WebRequest& request, const WebPeer& peer);

/// Who the client is: the peer, or, when the peer is a trusted proxy, the
/// last address in X-Forwarded-For that is not itself a trusted proxy (the
/// ones before it are the client's to write, so they count for nothing).
std::string clientAddress(const DoorRules& rules, const WebRequest& request, const WebPeer& peer);

}  // namespace mivo::server
