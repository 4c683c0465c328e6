#pragma once
// KeyboardNavigator: the desktop's keyboard play. While it lives it takes
// the keys the window hands to the Director's keyboard dispatcher:
//
//   arrows        on the board: move the focus over every cell (empty ones
//                 too, so a player can aim across the board) in the
//                 direction on screen; the first arrow onto a board lands on
//                 the cell nearest the button that last had the focus (the
//                 top-left cell when none had it); elsewhere: the next or
//                 previous button
//   Tab, Shift+Tab  the next or previous button of the topmost overlay or
//                 alert (of the screen when none shows; the lobby's card strip
//                 and each text field are one more stop)
//   Enter, Space  press the focused button, select the focused tile or start
//                 typing in the focused text field, as a touch there would
//                 (the field then takes the keys; Tab or Escape hands them
//                 back)
//   Escape        the back button of what is on top: an alert's cancel, an
//                 invitation's refuse, an overlay's or screen's back; nothing
//                 on an alert with only a confirm button
//   M             sound on or off
//
// The focus is the Director's focus frame. It hides on the first mouse or
// touch input and shows again on the first key (that key only shows it).
// "On top" is read from the running scene each time: the front-most visible
// overlay (QYBaseLayer), else the front-most alert (QYAlertUtil::alertOf)
// that is not closing, else the screen itself. A focused button is only ever compared by address
// with the buttons found now, never used once gone.
//
// Main thread only.

#include <string>
#include <vector>

#include "board/BoardVec2.h"
#include "engine/input/KeyEvent.h"
#include "engine/math/Vec2.h"

namespace engine {
class Button;
class Node;
class Scene;
}  // namespace engine
class BoardModel;
class GameScene;

class KeyboardNavigator {
  public:
    KeyboardNavigator();
    ~KeyboardNavigator();
    KeyboardNavigator(const KeyboardNavigator&) = delete;
    KeyboardNavigator& operator=(const KeyboardNavigator&) = delete;

    /// What is on top of the running scene.
    struct Top {
        enum class Kind { None, Screen, Overlay, Alert };
        Kind kind = Kind::None;
        engine::Node* node = nullptr;
    };
    static Top findTop(engine::Scene* scene);
    /// The buttons of `top` that can be pressed now, in reading order (rows
    /// from the top, then left to right).
    static std::vector<engine::Button*> buttonsOf(const Top& top);
    /// What Tab visits on `top`: its buttons, its text fields and, on the
    /// lobby, the card strip (Enter opens its current card's page, as a tap
    /// there does).
    static std::vector<engine::Node*> targetsOf(const Top& top);
    /// Where the focus starts on `top`: the result's "again" (else its way
    /// back to the lobby), else the first target in reading order.
    static engine::Node* firstStopOf(const Top& top);
    /// The button Escape presses on `top`, or null.
    static engine::Button* backButtonOf(const Top& top);

    bool onKey(const engine::KeyEvent& event);
    bool isFocusShown() const { return shown_; }
    bool isOnBoard() const { return onBoard_; }
    BoardVec2 boardCell() const { return cell_; }
    /// The focused button or card strip (null on the board or with nothing
    /// to focus).
    engine::Node* focusedTarget() const;

  private:
    void hide();
    void refresh();
    void followTop(const Top& top);
    void moveFocus(int step);
    bool moveOnBoard(engine::Key key);
    BoardVec2 entryCell(const BoardModel& board) const;
    void press();
    void back();
    void toggleSound();
    GameScene* playableBoard() const;
    std::vector<engine::Node*> currentTargets() const;

    int listener_ = 0;
    int stage_ = 0;
    bool shown_ = false;
    bool onBoard_ = false;
    BoardVec2 cell_{0, 0};
    const GameScene* board_ = nullptr;  // identity only: the board cell_ is on
    engine::Vec2 lastButtonCentre_;     // design units
    bool lastButtonShown_ = false;
    const engine::Node* target_ = nullptr;  // identity only
    const engine::Node* top_ = nullptr;     // identity only
    struct Covered {
        const engine::Node* top;     // identity only
        const engine::Node* target;  // identity only: what had the focus there
    };
    std::vector<Covered> covered_;          // oldest first
    const engine::Scene* scene_ = nullptr;  // identity only: the scene covered_ is of
};
