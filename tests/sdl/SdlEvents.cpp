/*
 * Fills zeroed SDL events with a test's values and queues them for the window's next poll. All but
 * the quit event are addressed to the window whose GL context is current on the calling thread, so
 * that window must exist first. The delayed push looks the window up at once and hands its id to
 * the timer callback, packed into one pointer-sized value.
 */
#include "SdlEvents.h"

#include <cstdint>
#include <initializer_list>

namespace sdltest {

Uint32 windowId() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}

void pushMouseButton(Uint32 type, int x, int y, Uint32 which, Uint8 button) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = windowId();
    event.button.which = which;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void pushMouseMotion(int x, int y, Uint32 which) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = windowId();
    event.motion.which = which;
    event.motion.state = SDL_BUTTON_LMASK;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

// Down is queued before up, both with the same modifiers, so one call leaves no key held.
void pushKey(SDL_Keycode key, Uint16 mod) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = windowId();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
}

void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = 1.0f;
    event.tfinger.windowID = windowId();
    SDL_PushEvent(&event);
}

void pushWindowEvent(Uint8 windowEvent) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId();
    event.window.event = windowEvent;
    SDL_PushEvent(&event);
}

void pushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

namespace {

Uint32 pushLater(Uint32 /*interval*/, void* param) {
    auto packed = reinterpret_cast<std::uintptr_t>(param);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = static_cast<Uint32>(packed >> 8);
    event.window.event = static_cast<Uint8>(packed & 0xff);
    SDL_PushEvent(&event);
    return 0;  // once
}

}  // namespace

void pushWindowEventLater(Uint8 event, Uint32 milliseconds) {
    if (SDL_WasInit(SDL_INIT_TIMER) == 0) {
        SDL_InitSubSystem(SDL_INIT_TIMER);
    }
    // The id is taken here because SDL keeps the current GL window per thread, and the timer
    // thread has none. The event fills the low 8 bits: id 2 with event 9 packs to 0x209, which
    // pushLater splits into 0x209 >> 8 = 2 and 0x209 & 0xff = 9.
    auto packed = (static_cast<std::uintptr_t>(windowId()) << 8) | event;
    SDL_AddTimer(milliseconds, pushLater, reinterpret_cast<void*>(packed));
}

}  // namespace sdltest
