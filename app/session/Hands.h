#pragma once
// Hands: how the built-in player and each of its parts (the match, the
// fight, the friends, the card visit) act on the game: touches through the
// Director's touch dispatcher only, at design points, as a finger would; one
// line per event to the player's output; and the player's pace, the random
// think times between actions.
//
// Main thread only.

#include <functional>
#include <string>

#include "engine/math/Vec2.h"

namespace engine {
class Node;
}

class Hands {
  public:
    using Print = std::function<void(const std::string& line)>;
    /// A think time from `low` to `high` seconds.
    using Pace = std::function<float(float low, float high)>;

    Hands(Print print, Pace pace) : print_(std::move(print)), pace_(std::move(pace)) {}

    /// A touch of `point`, from began to ended, in one frame.
    void tap(engine::Vec2 point) const;
    /// A drag from `from` by `dx` in x, in steps a finger would make.
    void drag(engine::Vec2 from, float dx) const { drag(from, engine::Vec2(dx, 0)); }
    /// A drag from `from` by `by`, in steps a finger would make.
    void drag(engine::Vec2 from, engine::Vec2 by) const;
    /// Taps the middle of the button named `name` under `root` that is
    /// visible with its ancestors up to `root` and enabled; false if none.
    bool tapButton(engine::Node* root, const std::string& name) const;
    /// Taps the middle of `node` when it is a button that is enabled and
    /// visible with all its ancestors; false otherwise.
    bool press(engine::Node* node) const;

    void print(const std::string& line) const {
        if (print_) {
            print_(line);
        }
    }
    float pace(float low, float high) const { return pace_(low, high); }

    /// The middle of `node` in design (world) points.
    static engine::Vec2 centreOf(const engine::Node* node);

  private:
    Print print_;
    Pace pace_;
};
