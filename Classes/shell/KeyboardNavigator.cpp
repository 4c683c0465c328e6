#include "shell/KeyboardNavigator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "board/BoardModel.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "engine/base/Director.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/NodeSearch.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/FocusFrame.h"
#include "engine/ui/TextField.h"
#include "match/GameScene.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYBaseLayer.h"
#include "services/QYMusicUtil.h"

namespace {

// Escape's button, in this order: an invitation's refuse, then the back
// buttons of the screens and overlays, then the card panel's close ("ok"
// without a card, "close" with one; "look" on a layout without a close).
constexpr std::array<const char*, 6> kBackNames = {"btn_refuse", "btn_back", "btn_btmBack",
                                                   "btn_close",  "btn_ok",   "btn_look"};
// Where the focus starts on what comes on top, before reading order: the
// result's main actions (again, else back to the lobby).
constexpr std::array<const char*, 2> kPrimaryNames = {"btn_btmAgain", "btn_btmBack"};
// What had the focus under the tops that something covered, at most this
// many deep.
constexpr std::size_t kMaxCovered = 8;
constexpr float kRowTolerance = 24.0f;  // design units: buttons this close share a row
constexpr float kHalfCell = BoardModel::kCellPitch / 2.0f;

engine::Director& director() {
    return engine::Director::getInstance();
}

// Buttons under `node`; on the screen itself the overlays' buttons are not
// its own.
void collectButtons(engine::Node* node, bool skipOverlays, std::vector<engine::Button*>& out) {
    for (engine::Node* child : node->getChildren()) {
        // A hidden node is skipped with its whole subtree, so a visible button inside a hidden
        // panel is not collected.
        if (!child->isVisible() || (skipOverlays && dynamic_cast<QYBaseLayer*>(child) != nullptr)) {
            continue;
        }
        if (auto* button = dynamic_cast<engine::Button*>(child)) {
            if (button->isEnabled()) {
                out.push_back(button);
            }
        }
        // The walk goes on below buttons too, including disabled ones, whose children may still be
        // usable.
        collectButtons(child, skipOverlays, out);
    }
}

// Text fields under `node` (a friend code, a link code): a stop of their
// own, Enter there gives the field the keys as a click does.
void collectFields(engine::Node* node, bool skipOverlays, std::vector<engine::Node*>& out) {
    for (engine::Node* child : node->getChildren()) {
        if (!child->isVisible() || (skipOverlays && dynamic_cast<QYBaseLayer*>(child) != nullptr)) {
            continue;
        }
        if (auto* field = dynamic_cast<engine::TextField*>(child)) {
            if (field->isEnabled()) {
                out.push_back(field);
            }
            continue;
        }
        collectFields(child, skipOverlays, out);
    }
}

engine::Rect worldBox(const engine::Node* node);

// The lobby's card strip is one stop: its current card stands for it.
const engine::Node* shownPartOf(const engine::Node* node) {
    if (auto* strip = dynamic_cast<const QYVovodOvuvEhowLayer*>(node)) {
        const CardRing& ring = strip->getRing();
        if (engine::Node* card = ring.card(ring.currentIndex())) {
            return card;
        }
    }
    return node;
}

// Converts two opposite corners to world space. Taking the minimum and the absolute difference
// keeps the box's size positive even when a negative scale swaps the corners.
engine::Rect worldBox(const engine::Node* target) {
    const engine::Node* node = shownPartOf(target);
    const engine::Size size = node->getContentSize();
    const engine::Vec2 a = node->convertToWorldSpace(engine::Vec2(0, 0));
    const engine::Vec2 b = node->convertToWorldSpace(engine::Vec2(size.width, size.height));
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

engine::Vec2 centreOf(const engine::Node* node) {
    const engine::Rect box = worldBox(node);
    return {box.minX() + box.size.width / 2, box.minY() + box.size.height / 2};
}

// Buttons at y 500 and 480 are 20 apart, within the tolerance, so x decides and the left one comes
// first. At 500 and 470 they count as separate rows and the higher one comes first.
bool readingOrder(const engine::Node* a, const engine::Node* b) {
    const engine::Vec2 pa = centreOf(a);
    const engine::Vec2 pb = centreOf(b);
    if (std::abs(pa.y - pb.y) > kRowTolerance) {
        return pa.y > pb.y;  // design y runs upwards: the top row first
    }
    return pa.x < pb.x;
}

// Sends a press and release at one point through the touch dispatcher, so a key takes the same
// route as a finger and reaches whatever accepts touches there. Both phases use touch id 0 so that
// they belong together.
void tap(engine::Vec2 designPoint) {
    engine::TouchDispatcher& touches = director().getTouchDispatcher();
    touches.handleTouch(engine::TouchPhase::Began, 0, designPoint);
    touches.handleTouch(engine::TouchPhase::Ended, 0, designPoint);
}

}  // namespace

KeyboardNavigator::KeyboardNavigator() {
    engine::KeyboardDispatcher::Listener listener;
    listener.onKey = [this](const engine::KeyEvent& event) { return onKey(event); };
    listener.onPointerInput = [this] { hide(); };
    // Both registrations capture this, so their handles are kept for the destructor to remove;
    // otherwise a later key or frame would call into a destroyed object.
    listener_ = director().getKeyboardDispatcher().addListener(std::move(listener));
    // Overlays pop in and buttons come and go between keys: the frame
    // follows what it frames every frame.
    stage_ = director().addFrameStage([this](float) { refresh(); });
}

KeyboardNavigator::~KeyboardNavigator() {
    director().getKeyboardDispatcher().removeListener(listener_);
    director().removeFrameStage(stage_);
    director().getFocusFrame().hide();
}

KeyboardNavigator::Top KeyboardNavigator::findTop(engine::Scene* scene) {
    Top top;
    if (scene == nullptr) {
        return top;
    }
    const auto& children = scene->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Node* child = *it;
        if (!child->isVisible()) {
            continue;
        }
        if (dynamic_cast<QYBaseLayer*>(child) != nullptr) {
            return {Top::Kind::Overlay, child};
        }
        // A closing alert takes no press: what it goes back to is on top.
        // Toasts carry no button; they cover nothing.
        if (const QYAlertUtil::Shown alert = QYAlertUtil::alertOf(child); alert && !alert.closing) {
            return {Top::Kind::Alert, child};
        }
    }
    return {Top::Kind::Screen, scene};
}

std::vector<engine::Button*> KeyboardNavigator::buttonsOf(const Top& top) {
    std::vector<engine::Button*> buttons;
    if (top.node == nullptr) {
        return buttons;
    }
    // Overlays are left out only for a screen; when the top is an overlay or alert, everything
    // below it counts.
    collectButtons(top.node, top.kind == Top::Kind::Screen, buttons);
    std::stable_sort(buttons.begin(), buttons.end(), readingOrder);
    return buttons;
}

std::vector<engine::Node*> KeyboardNavigator::targetsOf(const Top& top) {
    std::vector<engine::Node*> targets;
    for (engine::Button* button : buttonsOf(top)) {
        targets.push_back(button);
    }
    if (top.node != nullptr) {
        collectFields(top.node, top.kind == Top::Kind::Screen, targets);
    }
    if (top.kind == Top::Kind::Screen) {
        for (engine::Node* child : top.node->getChildren()) {
            auto* strip = dynamic_cast<QYVovodOvuvEhowLayer*>(child);
            if (strip != nullptr && strip->isVisible() &&
                strip->getRing().card(strip->getCurrentIndex()) != nullptr) {
                targets.push_back(strip);
            }
        }
    }
    std::stable_sort(targets.begin(), targets.end(), readingOrder);
    return targets;
}

engine::Button* KeyboardNavigator::backButtonOf(const Top& top) {
    if (top.node == nullptr) {
        return nullptr;
    }
    const std::vector<engine::Button*> buttons = buttonsOf(top);
    auto named = [&](const char* name) -> engine::Button* {
        auto* button = dynamic_cast<engine::Button*>(engine::findVisibleNamed(top.node, name));
        bool pressable =
            button != nullptr && std::find(buttons.begin(), buttons.end(), button) != buttons.end();
        return pressable ? button : nullptr;
    };
    if (top.kind == Top::Kind::Alert) {
        // An alert that only confirms has no way back; the exit alert's is
        // its cancel.
        return named(QYAlertUtil::kCancelButtonName);
    }
    for (const char* name : kBackNames) {
        if (engine::Button* button = named(name)) {
            return button;
        }
    }
    return nullptr;
}

std::vector<engine::Node*> KeyboardNavigator::currentTargets() const {
    return targetsOf(findTop(director().getRunningScene()));
}

// Returns target_ only if it is still among the current stops, so callers never receive a pointer
// to a node that has gone.
engine::Node* KeyboardNavigator::focusedTarget() const {
    if (!shown_ || onBoard_) {
        return nullptr;
    }
    for (engine::Node* target : currentTargets()) {
        if (target == target_) {
            return target;
        }
    }
    return nullptr;
}

// Gives the match scene only while the board can take input: nothing lies on top, the game has
// started and it is not over. Null sends the arrow keys to the buttons instead.
GameScene* KeyboardNavigator::playableBoard() const {
    engine::Scene* scene = director().getRunningScene();
    auto* game = dynamic_cast<GameScene*>(scene);
    if (game == nullptr || findTop(scene).kind != Top::Kind::Screen) {
        return nullptr;
    }
    const BoardModel& board = game->getBoard();
    return board.isGameStarted() && !board.isGameOver() ? game : nullptr;
}

// Returns true for every key handled here, even when a repeat does nothing, and false for the
// rest. Repeats are ignored where holding the key would fire again and again, such as flipping the
// sound; Tab and the arrows accept them so that the focus can run on.
bool KeyboardNavigator::onKey(const engine::KeyEvent& event) {
    using engine::Key;
    switch (event.key) {
        case Key::M:
            if (!event.repeat) {
                toggleSound();
            }
            return true;
        case Key::Escape:
            if (!event.repeat) {
                back();
            }
            return true;
        case Key::Enter:
        case Key::Space:
            if (!shown_) {
                shown_ = true;  // the first key only shows where the focus is
            } else if (!event.repeat) {
                press();
            }
            refresh();
            return true;
        case Key::Tab:
            // The first Tab only shows the focus, and a Tab on the board only leaves it. target_
            // is untouched in both cases, so the focus returns to the earlier button if it is
            // still there.
            if (shown_ && !onBoard_) {
                moveFocus(event.shift ? -1 : 1);
            }
            onBoard_ = false;
            shown_ = true;
            refresh();
            return true;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
            // The board gets the arrows first, so during a match they pull the focus off a button
            // and onto the board; Tab is the way back to the buttons.
            if (!moveOnBoard(event.key)) {
                if (shown_ && !onBoard_) {
                    moveFocus(event.key == Key::Left || event.key == Key::Up ? -1 : 1);
                }
                onBoard_ = false;
            }
            shown_ = true;
            refresh();
            return true;
        default:
            return false;
    }
}

bool KeyboardNavigator::moveOnBoard(engine::Key key) {
    GameScene* game = playableBoard();
    if (game == nullptr) {
        return false;
    }
    const BoardModel& board = game->getBoard();
    if (board_ != game) {
        // A new match scene: nothing remembered from the last one.
        board_ = game;
        onBoard_ = false;
        lastButtonShown_ = focusedTarget() != nullptr;
    }
    if (!onBoard_) {
        cell_ = entryCell(board);
        onBoard_ = true;
        return true;
    }
    if (!shown_) {
        return true;  // the key that shows the focus leaves it where it was
    }
    // The arrows follow the screen, whichever way the board's rows run.
    const int rowUp =
        board.indexToScenePosition(0, 1).y > board.indexToScenePosition(0, 0).y ? 1 : -1;
    int x = cell_.ix();
    int y = cell_.iy();
    switch (key) {
        case engine::Key::Left:
            --x;
            break;
        case engine::Key::Right:
            ++x;
            break;
        case engine::Key::Up:
            y += rowUp;
            break;
        case engine::Key::Down:
            y -= rowUp;
            break;
        default:
            break;
    }
    cell_ = BoardVec2::cell(std::clamp(x, 0, BoardModel::kGridWidth - 1),
                            std::clamp(y, 0, BoardModel::kGridHeight - 1));
    return true;
}

BoardVec2 KeyboardNavigator::entryCell(const BoardModel& board) const {
    // The cell nearest the button that had the focus; without one, the
    // cell nearest the screen's top-left corner.
    engine::Vec2 from(0.0f, 1.0e6f);
    if (lastButtonShown_) {
        from = lastButtonCentre_;
    }
    BoardVec2 best = BoardVec2::cell(0, 0);
    float bestDistance = 0.0f;
    for (int x = 0; x < BoardModel::kGridWidth; ++x) {
        for (int y = 0; y < BoardModel::kGridHeight; ++y) {
            const BoardVec2 p = board.indexToScenePosition(x, y);
            const float dx = p.x - from.x;
            const float dy = p.y - from.y;
            const float distance = dx * dx + dy * dy;
            if ((x == 0 && y == 0) || distance < bestDistance) {
                best = BoardVec2::cell(x, y);
                bestDistance = distance;
            }
        }
    }
    return best;
}

void KeyboardNavigator::moveFocus(int step) {
    const std::vector<engine::Node*> targets = currentTargets();
    if (targets.empty()) {
        target_ = nullptr;
        return;
    }
    auto at = std::find(targets.begin(), targets.end(), target_);
    const int count = static_cast<int>(targets.size());
    // Adding count before the modulo keeps the result from going negative: with 4 targets,
    // stepping back from index 0 gives (0 - 1 + 4) % 4 = 3. If the old target is gone, a forward
    // step starts at 0 and a backward step at the last index.
    int index = at == targets.end()
                    ? (step > 0 ? 0 : count - 1)
                    : (static_cast<int>(at - targets.begin()) + step + count) % count;
    target_ = targets[static_cast<std::size_t>(index)];
}

void KeyboardNavigator::press() {
    if (onBoard_) {
        if (GameScene* game = playableBoard()) {
            const BoardVec2 p = game->getBoard().indexToScenePosition(cell_.ix(), cell_.iy());
            tap(engine::Vec2(p.x, p.y));
        }
        // Returns even when the board is no longer playable, so a press meant for a cell never
        // lands on a button.
        return;
    }
    if (engine::Node* target = focusedTarget()) {
        tap(centreOf(target));
    }
}

// Works whether or not the focus frame is shown, and leaves the focus state alone.
void KeyboardNavigator::back() {
    const Top top = findTop(director().getRunningScene());
    if (engine::Button* button = backButtonOf(top)) {
        tap(centreOf(button));
    }
}

void KeyboardNavigator::toggleSound() {
    // The screen's own sound button keeps its picture right, even under an
    // overlay that a touch could not pass.
    auto* button =
        dynamic_cast<engine::Button*>(findVisibleNamed(director().getRunningScene(), "btn_sound"));
    if (button != nullptr) {
        button->performClick();
        return;
    }
    QYMusicUtil* music = QYMusicUtil::getInstrins();
    music->setSoundSwitch(!music->getSoundSwitch());
}

// Only the visibility is cleared. target_, cell_ and onBoard_ stay, so the next navigation key can
// bring the frame back where it was.
void KeyboardNavigator::hide() {
    shown_ = false;
    director().getFocusFrame().hide();
}

void KeyboardNavigator::refresh() {
    engine::FocusFrame& frame = director().getFocusFrame();
    const Top top = findTop(director().getRunningScene());
    if (top.node != top_) {
        followTop(top);
    }
    if (!shown_) {
        frame.hide();
        return;
    }
    if (onBoard_ && playableBoard() == nullptr) {
        onBoard_ = false;  // the match ended or an overlay came up
        target_ = nullptr;
    }
    if (onBoard_) {
        const BoardVec2 p = dynamic_cast<GameScene*>(top.node)->getBoard().indexToScenePosition(
            cell_.ix(), cell_.iy());
        frame.showAround(
            engine::Rect(p.x - kHalfCell, p.y - kHalfCell, 2 * kHalfCell, 2 * kHalfCell));
        return;
    }
    engine::Node* target = focusedTarget();
    if (target == nullptr) {
        target = firstStopOf(top);
        target_ = target;
    }
    if (target == nullptr) {
        frame.hide();
        return;
    }
    if (top.kind == Top::Kind::Screen) {
        lastButtonCentre_ = centreOf(target);
        lastButtonShown_ = true;
    }
    frame.showAround(worldBox(target));
}

void KeyboardNavigator::followTop(const Top& top) {
    // Something came on top, or what was on top went. Coming back to a top
    // that was covered, the focus is again on what had it there (the button
    // that opened the overlay); on a new top it starts at its first stop.
    engine::Scene* scene = director().getRunningScene();
    if (scene != scene_) {
        covered_.clear();  // the old scene's nodes are gone
        scene_ = scene;
    }
    auto back = std::find_if(covered_.begin(), covered_.end(),
                             [&top](const Covered& c) { return c.top == top.node; });
    if (back != covered_.end()) {
        target_ = back->target;
        covered_.erase(back, covered_.end());
    } else {
        if (top_ != nullptr && target_ != nullptr && !onBoard_) {
            if (covered_.size() == kMaxCovered) {
                covered_.erase(covered_.begin());
            }
            covered_.push_back({top_, target_});
        }
        target_ = nullptr;
    }
    top_ = top.node;
}

engine::Node* KeyboardNavigator::firstStopOf(const Top& top) {
    const std::vector<engine::Node*> targets = targetsOf(top);
    if (targets.empty()) {
        return nullptr;
    }
    for (const char* name : kPrimaryNames) {
        for (engine::Node* target : targets) {
            if (target->getName() == name) {
                return target;
            }
        }
    }
    return targets.front();
}
