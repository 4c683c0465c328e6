#pragma once
// HttpOwner: a token that whoever makes requests keeps as a member. When it
// is destroyed, the answers of the requests made with it are dropped: their
// callbacks never run, so a callback may capture `this` of its owner.
//
// Threads: create and destroy on the main thread (answers are delivered
// there, so an owner is never destroyed while its callback runs elsewhere).
// Requests without an owner always get their answer; such a caller keeps
// what its callback needs alive itself (e.g. retains a Ref in the lambda).

#include "engine/core/LifetimeToken.h"

namespace engine {

using HttpOwner = LifetimeToken;

}  // namespace engine
