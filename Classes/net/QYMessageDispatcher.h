#pragma once
// QYMessageDispatcher: what the receive thread does with each incoming
// message: read its fields, write the player data, post its notification.
//
// Receive thread only. A message whose fields could not all be read (the
// connection was lost in the middle of it) changes nothing and posts
// nothing: a cut message would otherwise write zeros and "close" texts into
// the player's data and report them as the server's answer. Repeated fields
// stop as soon as the connection is lost; a count above kMaxCount ends the
// connection like a bad text length.

#include <string>

class QYMessageDispatcher {
  public:
    static constexpr int kMaxCount = 10000;

    /// Handles one message whose tag has been read; a tag that matches no
    /// message (also the empty text or "close" of a failed read) reads
    /// nothing more. Returns whether the tag was known.
    static bool dispatch(const std::string& tag);
};
