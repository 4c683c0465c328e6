/*
 * Takes a scripted tour of the lobby's cards: drags the carousel both ways, opens the card page,
 * picks neighbouring cards, swipes, shares and goes back. lobbyStep makes at most one touch per
 * call, chosen by step_, and leaves a pause in wait; nothing here tests or lowers it, so the
 * caller has to hold its calls until it has run out. A true return claims the turn, false leaves
 * the lobby to the caller. Outside the tour, closeOpenedPage reports and closes a page opened by
 * other means.
 */
#include "app/session/CardVisitor.h"

#include <string>

#include "app/session/Hands.h"
#include "cards/CardRing.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYNiangCardInfoShowLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/ui/ScrollView.h"
#include "services/QYGameHelpUtilForDesktop.h"
#include "shell/StartGameScene.h"

namespace {

constexpr float kShareTimeOut = 10.0f;
constexpr float kLobbyDrag = 150.0f;
constexpr float kPageSwipe = 130.0f;

// A point inside a carousel's band, `dx` right of its centre.
engine::Vec2 bandPoint(const CardRing& ring, float dx) {
    const CardRingGeometry& g = ring.geometry();
    return {static_cast<float>(g.centre) + dx, (g.bandBottom() + g.bandTop()) / 2};
}

std::string cardLine(const char* what, int index) {
    // Indices count from 0, the printed lines from 1.
    return std::string(what) + " " + std::to_string(index + 1);
}

int sharedCount() {
    QYGameHelpUtilForDesktop* desktop = QYGameHelpUtilForDesktop::getInstance();
    // Without the desktop helper the count stays 0, so Shared ends by its time-out.
    return desktop != nullptr ? desktop->sharedCount() : 0;
}

}  // namespace

CardVisitor::CardVisitor(const Hands& hands) : hands_(hands) {}

void CardVisitor::enterLobby() {
    pageReported_ = false;
}

bool CardVisitor::lobbyStep(StartGameScene& lobby, float& wait) {
    // The steps below use both layers without testing them, so nothing starts until they exist.
    if (lobby.getCardCarousel() == nullptr || lobby.getCardInfoLayer() == nullptr) {
        return false;
    }
    // No step leads back to Idle and enterLobby leaves step_ alone, so the tour runs once, even
    // across lobbies.
    if (step_ == Step::Idle && visit_) {
        step_ = Step::DragLeft;
    }
    if (step_ == Step::Idle || step_ == Step::Done) {
        return closeOpenedPage(lobby, wait);
    }
    return visitStep(lobby, wait);
}

bool CardVisitor::closeOpenedPage(StartGameScene& lobby, float& wait) {
    QYNiangCardInfoLayer* page = lobby.getCardInfoLayer();
    if (!page->isVisible()) {
        return false;
    }
    // Takes two calls: report and look first, then press back; pageReported_ keeps the line from
    // repeating.
    if (!pageReported_) {
        hands_.print(cardLine("card page", page->getSelectedIndex()));
        pageReported_ = true;
        wait = hands_.pace(1.5f, 2.5f);  // looking at the card
        return true;
    }
    hands_.tapButton(page, "btn_back");
    wait = hands_.pace(0.5f, 1.0f);
    return true;
}

bool CardVisitor::selectNeighbour(StartGameScene& lobby) {
    QYNiangCardInfoLayer* page = lobby.getCardInfoLayer();
    // The strip keeps the selected button's neighbours in view.
    const int selected = page->getSelectedIndex();
    // Index 4 gives 5, while the last card falls back to the one before it, so next stays in
    // range.
    const int next = selected < QYNiangCardInfoLayer::kCardCount - 1 ? selected + 1 : selected - 1;
    engine::Button* button = page->getCardButton(next);
    if (!hands_.tapButton(button->getParent(), button->getName())) {
        engine::log("autoplay: the button of card %d cannot be pressed", next + 1);
        return false;
    }
    // Reads the selection back from the page, so the line shows what the press did rather than
    // what was aimed at.
    reportSelection(lobby);
    return true;
}

void CardVisitor::reportSelection(StartGameScene& lobby) {
    const int index = lobby.getCardInfoLayer()->getSelectedIndex();
    const bool owned = QYUserData::niangCard[static_cast<std::size_t>(index)].load();
    hands_.print(cardLine("collection", index) + (owned ? " owned" : " missing"));
}

bool CardVisitor::visitStep(StartGameScene& lobby, float& wait) {
    QYVovodOvuvEhowLayer* carousel = lobby.getCardCarousel();
    QYNiangCardInfoLayer* page = lobby.getCardInfoLayer();
    QYNiangCardInfoShowLayer* pageCarousel = page->getCarousel();
    // The button and swipe steps poll this, since a touch on moving cards could land elsewhere.
    const bool pageBusy = pageCarousel->isMoving() || page->getScrollView()->isAutoScrolling();
    switch (step_) {
        case Step::DragLeft:
            // Starts 60 right of the centre and ends 90 left of it; the drag right mirrors this.
            hands_.drag(bandPoint(carousel->getRing(), 60), -kLobbyDrag);
            step_ = Step::RestLeft;
            break;
        case Step::DragRight:
            hands_.drag(bandPoint(carousel->getRing(), -60), kLobbyDrag);
            step_ = Step::RestRight;
            break;
        case Step::RestLeft:
        case Step::RestRight:
            // Returns without setting a pause, so the next call looks again; the index is read
            // only once the carousel has stopped.
            if (carousel->isMoving()) {
                return true;
            }
            hands_.print(cardLine("carousel", carousel->getCurrentIndex()));
            step_ = step_ == Step::RestLeft ? Step::DragRight : Step::TapCarousel;
            wait = hands_.pace(0.8f, 1.2f);
            return true;
        case Step::TapCarousel:
            hands_.tap(bandPoint(carousel->getRing(), 0));
            // The shared pause at the end gives the page time to open, because PageOpen tests for
            // it just once.
            step_ = Step::PageOpen;
            break;
        case Step::PageOpen:
            if (!page->isVisible()) {
                engine::log("autoplay: the card page did not open");
                step_ = Step::Done;
                return false;
            }
            hands_.print(cardLine("card page", page->getSelectedIndex()));
            step_ = Step::FirstButton;
            wait = hands_.pace(1.0f, 1.5f);
            return true;
        case Step::FirstButton:
        case Step::SecondButton:
            if (pageBusy) {
                return true;
            }
            if (!selectNeighbour(lobby)) {
                step_ = Step::Back;
                return true;
            }
            step_ = step_ == Step::FirstButton ? Step::SecondButton : Step::Swipe;
            wait = hands_.pace(1.0f, 1.5f);
            return true;
        case Step::Swipe:
            if (pageBusy) {
                return true;
            }
            hands_.drag(bandPoint(pageCarousel->getRing(), 100), -kPageSwipe);
            step_ = Step::SwipeRest;
            break;
        case Step::SwipeRest:
            if (pageCarousel->isMoving()) {
                return true;
            }
            reportSelection(lobby);
            step_ = Step::Share;
            wait = hands_.pace(1.0f, 1.5f);
            return true;
        case Step::Share:
            // Taken before the press, or a share reported during it would already be in the count
            // and go unnoticed.
            sharesBefore_ = sharedCount();
            shareWaited_ = 0;
            hands_.tapButton(page, "btn_share");
            step_ = Step::Shared;
            break;
        case Step::Shared:
            if (sharedCount() > sharesBefore_) {
                hands_.print("shared");
                step_ = Step::Back;
                wait = hands_.pace(0.8f, 1.2f);
                return true;
            }
            // Adding 0.25 per call measures time only if the caller honours wait; the 41st call,
            // at 10.25, gives up.
            shareWaited_ += 0.25f;
            wait = 0.25f;
            if (shareWaited_ > kShareTimeOut) {
                engine::log("autoplay: the share reported nothing");
                step_ = Step::Back;
            }
            return true;
        case Step::Back:
            // Pressed every half second until the page is gone; only then is the tour over.
            if (page->isVisible()) {
                hands_.tapButton(page, "btn_back");
                wait = 0.5f;
                return true;
            }
            hands_.print("lobby");
            step_ = Step::Done;
            wait = hands_.pace(1.0f, 1.5f);
            return true;
        case Step::Idle:
        case Step::Done:
            return false;
    }
    // Reached by the steps that break after a touch; the others set their own pause or poll.
    wait = 0.5f;
    return true;
}
