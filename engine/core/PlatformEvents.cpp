/*
 * Holds the process-wide PlatformEvents pointer in an atomic, null until setCurrent stores one;
 * nothing here deletes it.
 */
#include "engine/core/PlatformEvents.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<PlatformEvents*> g_events{nullptr};

}  // namespace

PlatformEvents* PlatformEvents::current() {
    return g_events.load();
}

void PlatformEvents::setCurrent(PlatformEvents* events) {
    g_events = events;
}

}  // namespace engine
