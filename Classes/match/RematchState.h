#pragma once
// RematchState: where a rematch stands after a match, as the result
// overlay's again button shows it. The match scenes own it and move it; the
// button only shows it (GameOverLayer::setupGameAgainState): 0 → 1 when the
// local player presses again and the request goes out, any state but 3 → 2
// when the opponent's request arrives while the result shows, 2 + a press
// accepts, any state → 3 when the opponent leaves or goes offline. Every hide
// of the overlay returns it to 0.
//
// The numbers are the button's states of the result layout.

enum class RematchState {
    Idle = 0,        ///< the again button can be pressed
    Waiting = 1,     ///< asked; waiting for the opponent (button disabled)
    Invited = 2,     ///< the opponent asked; a press accepts
    FriendGone = 3,  ///< the opponent has left (button disabled)
};
