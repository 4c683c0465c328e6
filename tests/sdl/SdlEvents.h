#pragma once
// Events pushed into SDL's queue the way the platform would deliver them
// (SDL_PushEvent), for the window's real event pump to handle. Main thread,
// except pushWindowEventLater, whose push runs on SDL's timer thread.

#include <SDL2/SDL.h>

namespace sdltest {

/// The test window's id (the window of the current GL context).
Uint32 windowId();

void pushMouseButton(Uint32 type, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT);
void pushMouseMotion(int x, int y, Uint32 which = 0);
/// x, y normalised to the window (0–1).
void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y);
/// A key press and its release, with `mod` held (KMOD_SHIFT, KMOD_ALT …).
void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE);
void pushWindowEvent(Uint8 event);
void pushQuit();
/// Pushes `event` after `milliseconds` from SDL's timer thread, so the run
/// loop is really waiting in the background when it arrives.
void pushWindowEventLater(Uint8 event, Uint32 milliseconds);

}  // namespace sdltest
