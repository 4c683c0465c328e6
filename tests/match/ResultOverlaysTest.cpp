// The result overlay (again-button states, follow button, the figures it
// shows, the end of its entrance) and the card-draw overlay (both panels).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MatchFixture.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "match/GameOverLayer.h"
#include "services/QYGameHelpUtilForDesktop.h"

namespace {

// A null texture is caught before its key is read, so a missing picture fails a comparison instead
// of crashing the test.
std::string keyOf(engine::Texture* texture) {
    return texture != nullptr ? texture->getKey() : "";
}

// Places a hidden overlay in a running scene and prepares the three models that showWithInfo()
// takes: the player, the opponent and the outcome. Tests change single values before showing it.
// The models sit in RefPtr members because the tests hand them over as raw pointers and change
// them again between showings.
class GameOverLayerTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        layer = GameOverLayer::create();
        // A fatal failure in SetUp() keeps the test body from running, so no test works with a
        // null layer.
        ASSERT_NE(layer, nullptr);
        // Hidden from the start, so that a later isVisible() shows the work of showWithInfo().
        layer->setVisible(false);
        scene->addChild(layer, 20);
        self = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
        opponent = engine::RefPtr<QYUserInfoModel>(QYUserInfoModel::create());
        result = engine::RefPtr<QYGameResultInfoModel>(QYGameResultInfoModel::create());
        self->setName("me");
        self->setLevel(7);
        self->setNubi(120);
        // 30 of 120 is the 25 percent that the first test expects on the experience bar.
        self->setCurrentEXP(30);
        self->setSumExp(120);
        opponent->setUid(42);
        opponent->setName("them");
        result->setIsWin(true);
        result->setGainedExp(15);
        result->setGainedNubi(20);
    }
    engine::Button* again() { return layer->getGameAgainButton(); }

    engine::Scene* scene = nullptr;
    GameOverLayer* layer = nullptr;
    engine::RefPtr<QYUserInfoModel> self;
    engine::RefPtr<QYUserInfoModel> opponent;
    engine::RefPtr<QYGameResultInfoModel> result;
};

TEST_F(GameOverLayerTest, ShowWithInfoFillsShowsAndPlaysTheOutcome) {
    // A counter rather than a flag, so that a second call for the same showing would be noticed.
    int complete = 0;
    layer->setupGameOverShowCompleteCallback([&] { ++complete; });
    layer->showWithInfo(self.get(), opponent.get(), result.get());
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->getOpponentUid(), 42);
    EXPECT_EQ(keyOf(layer->getResultSign()->getTexture()), "images/gol_result_win.png");
    EXPECT_EQ(layer->getLevelText()->getString(), "lv.7");
    EXPECT_EQ(layer->getNubiText()->getString(), "Nubi:120");
    EXPECT_EQ(layer->getAddExpText()->getString(), "+15");
    EXPECT_EQ(layer->getAddNubiText()->getString(), "+20");
    EXPECT_FLOAT_EQ(layer->getExpBar()->getPercentage(), 25.0f);
    EXPECT_TRUE(playedEffect("sound/e_win.mp3"));
    // "showAnimation" runs frames 0 to 36 at 60 per second.
    advance(0.5);
    // 36 frames at 60 per second last 0.6 seconds. At 0.5 the callback must not have run yet;
    // another 0.2 takes the clock past the end.
    EXPECT_EQ(complete, 0);
    advance(0.2);
    EXPECT_EQ(complete, 1);
    advance(1.0);
    EXPECT_EQ(complete, 1);

    // The amount can be replaced while the overlay is open, without a second showWithInfo().
    layer->setupNubiCount(70);
    EXPECT_EQ(layer->getNubiText()->getString(), "Nubi:70");
}

TEST_F(GameOverLayerTest, FailSignAndTheBarAtTheEdges) {
    result->setIsWin(false);
    self->setCurrentEXP(120);  // current = sum: a full bar
    layer->showWithInfo(self.get(), opponent.get(), result.get());
    EXPECT_EQ(keyOf(layer->getResultSign()->getTexture()), "images/gol_result_fail.png");
    EXPECT_TRUE(playedEffect("sound/e_fail.mp3"));
    EXPECT_FLOAT_EQ(layer->getExpBar()->getPercentage(), 100.0f);

    layer->setVisible(false);
    self->setSumExp(0);  // no meaningful percentage: an empty bar, not NaN
    layer->showWithInfo(self.get(), opponent.get(), result.get());
    EXPECT_FLOAT_EQ(layer->getExpBar()->getPercentage(), 0.0f);
}

// The rows run in order on one button, so each starts from the pictures its predecessor left.
// Waiting sets the disabled picture to "wait" and the first Invited leaves it there; Idle then
// replaces both pictures, so the second Invited finds "gameAgain" as the disabled one. Reordering
// the rows changes what the null entries stand for.
TEST_F(GameOverLayerTest, AgainButtonStates) {
    struct Row {
        RematchState state;
        const char* normal;    // null: unchanged from the previous row
        const char* disabled;  // null: unchanged
        bool enabled;
    };
    const Row rows[] = {
        {RematchState::Waiting, nullptr, "images/gol_btn_btm_wait.png", false},
        {RematchState::Invited, "images/gol_btn_btm_invitedg.png", nullptr, true},
        {RematchState::Idle, "images/gol_btn_btm_gameAgain.png", "images/gol_btn_btm_gameAgain.png",
         true},
        {RematchState::Invited, "images/gol_btn_btm_invitedg.png",
         "images/gol_btn_btm_gameAgain.png", true},
        {RematchState::FriendGone, nullptr, "images/gol_btn_btm_leave.png", false},
        // Not one of the four: only a cast makes one.
        {static_cast<RematchState>(7), "images/gol_btn_btm_gameAgain.png", nullptr, true},
    };
    for (const Row& row : rows) {
        // The names are copied before the state changes; a null entry in the row is compared with
        // these copies.
        const std::string normalBefore = keyOf(again()->getNormalTexture());
        const std::string disabledBefore = keyOf(again()->getDisabledTexture());
        layer->setupGameAgainState(row.state);
        SCOPED_TRACE(static_cast<int>(row.state));
        // This holds for the cast value too: 7 is kept as the state, while the button gets the
        // normal picture of Idle and is enabled.
        EXPECT_EQ(layer->getGameAgainBtnState(), row.state);
        EXPECT_EQ(keyOf(again()->getNormalTexture()), row.normal ? row.normal : normalBefore);
        EXPECT_EQ(keyOf(again()->getDisabledTexture()),
                  row.disabled ? row.disabled : disabledBefore);
        EXPECT_EQ(again()->isEnabled(), row.enabled);
    }
}

// Setting the state that is already set must have no effect. The enabled flag serves as the probe,
// because Waiting turns it off, and the texture pointer shows that the picture was not exchanged.
TEST_F(GameOverLayerTest, TheCurrentStateReloadsNothing) {
    layer->setupGameAgainState(RematchState::Waiting);
    engine::Texture* disabled = again()->getDisabledTexture();
    again()->setEnabled(true);  // if the state were re-applied, this would flip back
    layer->setupGameAgainState(RematchState::Waiting);
    EXPECT_EQ(again()->getDisabledTexture(), disabled);
    EXPECT_TRUE(again()->isEnabled());
}

// Hiding puts the opponent's uid back to -1 and the again button back to Idle, while the follow
// state and the figures stay. Code that needs the opponent's uid has to read it before it hides
// the overlay.
TEST_F(GameOverLayerTest, HidingResetsTheUidAndTheAgainButtonOnly) {
    // Set to true so that a reset to false on hiding would show.
    layer->setupConcernState(true);
    layer->showWithInfo(self.get(), opponent.get(), result.get());
    layer->setupGameAgainState(RematchState::FriendGone);
    layer->setVisible(false);
    EXPECT_EQ(layer->getOpponentUid(), -1);
    EXPECT_EQ(layer->getGameAgainBtnState(), RematchState::Idle);
    EXPECT_TRUE(layer->isConcern());
    EXPECT_EQ(layer->getAddExpText()->getString(), "+15");
}

// The taps go through the window to the place where the renderer drew each button, so the test
// covers drawing, hit testing and callbacks together. The uid given to the follow callback is the
// one that showWithInfo() took from the opponent.
TEST_F(GameOverLayerTest, ButtonsPlayTheClickAndCallTheirCallbacks) {
    int drawCard = 0;
    int back = 0;
    int gameAgain = 0;
    std::vector<int> followed;
    layer->setupDrawCardCallback([&] { ++drawCard; });
    layer->setupBackCallback([&] { ++back; });
    layer->setupGameAgainCallback([&] { ++gameAgain; });
    layer->setupConcernCallback([&](int uid) {
        EXPECT_FALSE(layer->getConcernButton()->isEnabled());  // disabled first
        followed.push_back(uid);
    });
    // Not followed yet, so the follow button accepts its first tap.
    layer->setupConcernState(false);
    layer->showWithInfo(self.get(), opponent.get(), result.get());
    advance(0.7);  // the entrance animation is over
    // A failed ASSERT leaves this lambda, not the test. The counters at the end then show the tap
    // that is missing.
    const auto tapOn = [&](engine::Node* node) {
        auto drawn = renderer().findVisibleOf(node);
        ASSERT_TRUE(drawn) << node->getName();
        window().tap(drawn->centre);
    };
    // Drops the sounds recorded during the showing, so the click sound expected below has to come
    // from the tap.
    audio().clearCalls();
    tapOn(layer->getDrawCardButton());
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    tapOn(layer->getBackButton());
    tapOn(layer->getGameAgainButton());
    EXPECT_EQ(layer->getGameAgainBtnState(),
              RematchState::Idle);  // the overlay leaves the state alone
    tapOn(layer->getConcernButton());
    // A frame passes between the two taps on this button, so the second one meets it as drawn
    // after it was disabled.
    frame();
    tapOn(layer->getConcernButton());  // disabled now: nothing
    EXPECT_EQ(drawCard, 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(gameAgain, 1);
    // One entry despite two taps, holding the uid set in SetUp().
    EXPECT_EQ(followed, std::vector<int>{42});
}

// Places a hidden card-draw overlay in a running scene. One draw model serves every showing of a
// test, so values that show() does not set carry over from one showing to the next.
class DrawNiangCardLayerTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        layer = QYDrawNiangCardLayer::create();
        ASSERT_NE(layer, nullptr);
        layer->setVisible(false);
        scene->addChild(layer, 22);
        draw = engine::RefPtr<QYDrawCardResultInfoModel>(QYDrawCardResultInfoModel::create());
    }
    // Fills the model, shows the overlay and runs one frame, so that the renderer has drawn the
    // panel when the test looks for pictures. It leaves the already-owned flag alone; a test that
    // needs the flag sets it before this call. The reveal has already started on return.
    void show(bool got, int card, int gather) {
        draw->setIsGetCard(got);
        draw->setCardNumber(card);
        draw->setGatherNumber(gather);
        layer->showWithInfo(draw.get());
        frame();
    }
    engine::Scene* scene = nullptr;
    QYDrawNiangCardLayer* layer = nullptr;
    engine::RefPtr<QYDrawCardResultInfoModel> draw;
};

// With gather number 0 the explaining line is hidden and the headline and the card's name sit at
// -230. With 2 the line appears and both move up by 30, to -200. The same layer takes both rows,
// so the second also shows that the positions are set again on a later showing.
TEST_F(DrawNiangCardLayerTest, CardPanelWithAndWithoutMilestone) {
    struct Row {
        int gather;
        bool explainShown;
        float linesY;
    };
    for (const Row& row : {Row{0, false, -230.0f}, Row{2, true, -200.0f}}) {
        SCOPED_TRACE(row.gather);
        show(true, 3, row.gather);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_TRUE(layer->getCardPanel()->isVisible());
        EXPECT_FALSE(layer->getNoCardPanel()->isVisible());
        EXPECT_TRUE(layer->getShareButton()->isVisible());
        EXPECT_EQ(layer->getShownCardNumber(), 3);
        EXPECT_TRUE(renderer().isVisible("images/sg_niang_card_3.png"));
        EXPECT_TRUE(renderer().isVisible("images/dncl_txt_niangCard_name_3.png"));
        EXPECT_EQ(layer->getExplainSprite()->isVisible(), row.explainShown);
        // Both rows look for the picture of milestone 2; the row without a milestone expects it
        // not to be drawn.
        EXPECT_EQ(renderer().isVisible("images/sg_txt_wz_gather_2.png"), row.explainShown);
        EXPECT_FLOAT_EQ(layer->getHeadlineSprite()->getPositionY(), row.linesY);
        EXPECT_FLOAT_EQ(layer->getCardNameSprite()->getPositionY(), row.linesY);
        // Hiding the layer has to close the card panel as well, so that no panel is left open for
        // the next showing.
        layer->setVisible(false);
        EXPECT_FALSE(layer->getCardPanel()->isVisible());
    }
}

TEST_F(DrawNiangCardLayerTest, ACopySaysAlreadyOwnedAndANewCardCongratulates) {
    struct Row {
        bool copy;
        const char* headline;
    };
    // A copy between two new cards: the headline is set on every showing.
    for (const Row& row :
         {Row{false, "images/dncl_txt_getCard.png"}, Row{true, "images/dncl_txt_owned.png"},
          Row{false, "images/dncl_txt_getCard.png"}}) {
        SCOPED_TRACE(row.headline);
        // Set ahead of show(), which fills in the other values but not this one.
        draw->setWasOwned(row.copy);
        show(true, 6, 0);
        EXPECT_TRUE(renderer().isVisible(row.headline));
        EXPECT_TRUE(renderer().isVisible("images/sg_niang_card_6.png"));
        // After 0.4 seconds the reveal has scaled the card beyond its resting 0.72. A card placed
        // without the reveal would not be larger than that.
        advance(0.4);
        EXPECT_GT(layer->getCardSprite()->getScaleX(), 0.72f) << "the reveal plays for a copy too";
        layer->setVisible(false);
        frame();
    }
}

// A copy's count comes from the server after the panel shows; an answer
// that still counts one copy (from before the draw) or comes for a new card
// writes nothing.
TEST_F(DrawNiangCardLayerTest, ACopyShowsHowManyTheServerCounts) {
    struct Row {
        bool copy;
        int copies;
        const char* shown;  // "" for none
    };
    for (const Row& row : {Row{true, 3, "已有 3 张"}, Row{true, 1, ""}, Row{false, 3, ""}}) {
        SCOPED_TRACE(row.shown);
        draw->setWasOwned(row.copy);
        show(true, 6, 0);
        // The text node is used right below, so a layer without it has to end the test here.
        ASSERT_NE(layer->getCopiesText(), nullptr);
        EXPECT_FALSE(layer->getCopiesText()->isVisible()) << "not before the answer";
        // The table starts with card 1, so card 6 is counted at index 5. The count is in place
        // before the notification that tells the layer to read it.
        QYUserData::cardCopies[5] = row.copies;
        engine::NotificationCenter::getInstance().postNotification("RAV_RefreshCardCopies");
        frame();
        EXPECT_EQ(layer->getCopiesText()->isVisible(), *row.shown != '\0');
        if (*row.shown != '\0') {
            EXPECT_EQ(layer->getCopiesText()->getString(), row.shown);
        }
        layer->setVisible(false);
        frame();
    }
    // The table is static and outlives this test, so the last row's 3 is taken out again for the
    // tests that follow.
    QYUserData::cardCopies[5] = 0;
}

// The second showing has to start small and faint again although the first ended settled. The
// samples are taken after one frame, 0.4 seconds later and 1.0 second later.
TEST_F(DrawNiangCardLayerTest, EachShowingPlaysTheRevealWithinASecond) {
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        show(true, 5, 0);
        // Early on: the card small and faint, no rays yet.
        EXPECT_LT(layer->getCardSprite()->getScaleX(), 0.3f);
        EXPECT_LT(layer->getCardSprite()->getOpacity(), 60);
        EXPECT_EQ(layer->getLight()->getOpacity(), 0);
        advance(0.4);
        EXPECT_GT(layer->getCardSprite()->getScaleX(), 0.72f);  // overshooting
        advance(0.6);
        // Settled as the layout has it.
        EXPECT_FLOAT_EQ(layer->getCardSprite()->getScaleX(), 0.72f);
        EXPECT_EQ(layer->getCardSprite()->getOpacity(), 255);
        EXPECT_EQ(layer->getLight()->getOpacity(), 255);
        EXPECT_FLOAT_EQ(layer->getLight()->getRotation(), 0.0f);
        EXPECT_EQ(layer->getCardNameSprite()->getOpacity(), 255);
        layer->setVisible(false);
    }
}

// A layout without the rays ("s_light") loses only the reveal: the result
// shows at once, settled as the layout has it.
TEST_F(DrawNiangCardLayerTest, ALayoutWithoutTheRaysShowsTheDrawWithoutTheReveal) {
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's folder. A
    // leftover folder of the same name is removed first.
    const fs::path root = fs::temp_directory_path() / ("mivo-norays-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "csbFile");
    // Kept so that the real root can be put back once the changed layout is loaded.
    const std::string resources = engine::FileUtils::getInstance().getResourceRoot();
    for (const char* folder : {"images", "fonts", "sound", "file"}) {
        // Links, not copies: the csbFile folder alone is real and holds the one changed layout.
        // Removing the temporary root later deletes the links and leaves the files behind them.
        fs::create_directory_symlink(fs::path(resources) / folder, root / folder);
    }
    // Read while the real root is still set, since the temporary one has no layout yet.
    std::string layout =
        engine::FileUtils::getInstance().readText("csbFile/DrawNiangCardLayer.csb");
    // If the layout stopped using this name, the loop below would change nothing and the test
    // would run on an ordinary layout.
    ASSERT_NE(layout.find("\"s_light\""), std::string::npos);
    // The search goes on from the place just replaced. The new name does not contain the old one,
    // so the loop ends.
    for (std::size_t at = layout.find("\"s_light\""); at != std::string::npos;
         at = layout.find("\"s_light\"", at)) {
        // 9 is the seven letters of the name plus its two quotes.
        layout.replace(at, 9, "\"s_glow\"");  // the node and its tracks, renamed alike
    }
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before create() reads it.
    std::ofstream(root / "csbFile/DrawNiangCardLayer.csb") << layout;
    engine::FileUtils::getInstance().setResourceRoot(root.string());
    QYDrawNiangCardLayer* bare = QYDrawNiangCardLayer::create();
    // The real root comes back before the first ASSERT that could leave the test, so a failure
    // does not leave later tests pointing at a deleted folder.
    engine::FileUtils::getInstance().setResourceRoot(resources);
    fs::remove_all(root);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getLight(), nullptr);
    EXPECT_TRUE(logs.contains("has no s_light"));
    bare->setVisible(false);
    scene->addChild(bare, 23);
    draw->setIsGetCard(true);
    draw->setCardNumber(5);
    // Called directly because show() works on the fixture's own layer, which stays hidden here.
    bare->showWithInfo(draw.get());
    frame();
    EXPECT_TRUE(bare->getCardPanel()->isVisible());
    // One frame after showing, scale and opacity already have the values that the reveal needs up
    // to a second to reach.
    EXPECT_FLOAT_EQ(bare->getCardSprite()->getScaleX(), 0.72f);
    EXPECT_EQ(bare->getCardSprite()->getOpacity(), 255);
    EXPECT_TRUE(renderer().isVisible("images/sg_niang_card_5.png"));
}

// A draw without a card opens the other panel and reports card number 0. The look button must not
// be drawn, and a tap on OK has to close both the layer and its panel.
TEST_F(DrawNiangCardLayerTest, NoCardPanelHasNoShareAndNoLook) {
    show(false, 0, 0);
    EXPECT_FALSE(layer->getCardPanel()->isVisible());
    EXPECT_TRUE(layer->getNoCardPanel()->isVisible());
    EXPECT_FALSE(layer->getShareButton()->isVisible());
    EXPECT_EQ(layer->getShownCardNumber(), 0);
    EXPECT_FALSE(renderer().findVisibleOf(layer->getLookButton()));
    window().tap(renderer().findVisibleOf(layer->getOkButton())->centre);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(layer->getNoCardPanel()->isVisible());
}

// Sharing comes first because a tap on look hides the layer, and the share button would no longer
// be there to tap. The expectation inside the callback checks the order: the overlay is gone
// before the caller is told which card to open.
TEST_F(DrawNiangCardLayerTest, LookHidesBeforeItsCallbackShareNamesTheCard) {
    std::vector<int> looked;
    layer->setupLookCardInfoCallbakc([&](int card) {
        EXPECT_FALSE(layer->isVisible());
        looked.push_back(card);
    });
    // The folder has a fixed name, so it is emptied first; a picture from an earlier run would
    // otherwise count as shared.
    const auto folder = std::filesystem::temp_directory_path() / "mivo_match_share_test";
    std::filesystem::remove_all(folder);
    QYGameHelpUtilForDesktop::getInstance()->setupShareFolder(folder.string());
    show(true, 3, 0);
    window().tap(renderer().findVisibleOf(layer->getShareButton())->centre);
    EXPECT_TRUE(logs.contains("分享按钮"));
    bool sharedCard3 = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Once true it stays true, so other files in the folder do not matter. The name is
        // searched for its ending part, which leaves the text before it open.
        sharedCard3 =
            sharedCard3 || entry.path().filename().string().find("card-3.png") != std::string::npos;
    }
    EXPECT_TRUE(sharedCard3);
    window().tap(renderer().findVisibleOf(layer->getLookButton())->centre);
    EXPECT_EQ(looked, std::vector<int>{3});
    std::filesystem::remove_all(folder);
}

}  // namespace
