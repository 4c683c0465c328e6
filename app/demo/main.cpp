// mivo-demo: sprites, a button, a label, a clipping node, a progress bar and
// an animation, on the desktop backend. Opens a window where there is a
// display; with --screenshot PATH it draws offscreen and saves one frame.
//
//   mivo-demo [--resources DIR] [--screenshot PATH [--at SECONDS]]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/ProgressTo.h"
#include "engine/actions/RepeatForever.h"
#include "engine/actions/Sequence.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/sdl/SdlApplication.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace {

using namespace engine;

// The returned text has no parent yet, so each caller has to add it to the scene itself. The
// shadow lies 2 points to the right and 2 points down.
Text* label(const std::string& text, float size, Vec2 at) {
    Text* t = Text::create(text, "", size);
    t->enableShadow(Color4B{0, 0, 0, 200}, Vec2(2, -2), 0);
    t->setPosition(at);
    return t;
}

// Positions are design points of the 720 × 1280 area set at launch, so x = 360 is the middle. A
// sprite that cannot be created is null and only its own part is left out, while the rest of the
// scene is still built.
Scene* buildDemoScene() {
    Scene* scene = Scene::create();
    if (Sprite* background = Sprite::create("images/gl_bg.png")) {
        background->setPosition(360, 640);
        scene->addChild(background);
    }
    scene->addChild(label("MivoGame 引擎演示", 44, Vec2(360, 1180)), 5);

    // Sprites: a row of tiles, one turning, one breathing.
    for (int i = 0; i < 5; ++i) {
        // The picture names count from 1, so the loop's 0 to 4 load icon_normal_1 to
        // icon_normal_5.
        Sprite* tile = Sprite::create("images/icon_normal_" + std::to_string(i + 1) + ".png");
        if (tile == nullptr) {
            continue;
        }
        // The tiles stand at x = 120, 240, 360, 480 and 600, which centres the row on 360. A tile
        // that failed to load leaves its place empty and does not shift the others.
        tile->setPosition(120.0f + 120.0f * static_cast<float>(i), 960);
        if (i == 1) {
            // A full turn ends at the angle it began with, so the repetition shows no jump.
            tile->runAction(RepeatForever::create(RotateBy::create(2.0f, 360.0f)));
        } else if (i == 3) {
            // The second step returns to the starting scale of 1.0, which makes the one-second
            // cycle join up with the next.
            tile->runAction(RepeatForever::create(
                Sequence::create({ScaleTo::create(0.5f, 1.2f), ScaleTo::create(0.5f, 1.0f)})));
        }
        scene->addChild(tile, 2);
    }

    // A masked head: the clipping node cuts the picture to the mask's
    // opaque part (alpha above 0.8), a frame on top.
    Node* head = Node::create();
    // Only this parent is moved. The mask, the picture and the frame keep their default positions
    // below it and so stay aligned with each other.
    head->setPosition(360, 780);
    if (Sprite* mask = Sprite::create("images/afll_cell_headMask.png")) {
        ClippingNode* clip = ClippingNode::create(mask);
        clip->setAlphaThreshold(0.8f);
        if (Sprite* picture = Sprite::create("images/definedHead.png")) {
            clip->addChild(picture);
        }
        head->addChild(clip);
    }
    if (Sprite* frame = Sprite::create("images/afll_cell_headKuang.png")) {
        // The frame hangs on the head and not on the clipping node, otherwise the mask would cut
        // it too.
        head->addChild(frame, 2);
    }
    scene->addChild(head, 3);
    scene->addChild(label("裁剪节点", 26, Vec2(360, 705)), 3);

    // A progress bar filling over three seconds, again and again.
    if (Sprite* track = Sprite::create("images/gl_progress_track.png")) {
        track->setPosition(360, 590);
        scene->addChild(track, 3);
    }
    ProgressTimer* bar = nullptr;
    if (Sprite* fill = Sprite::create("images/gl_progress_left.png")) {
        bar = ProgressTimer::create(fill);
        bar->setType(ProgressTimer::Type::Bar);
        // With the midpoint on the left edge and a change rate in x only, the bar grows from left
        // to right at its full height.
        bar->setMidpoint(Vec2(0, 0.5f));
        bar->setBarChangeRate(Vec2(1, 0));
        bar->setPosition(198, 590);  // the fill starts at the track's left end
        // The last step has no duration and empties the bar at once. Without it the second round
        // would start from a full bar and show no movement. One round lasts 3.5 s.
        bar->runAction(RepeatForever::create(
            Sequence::create({ProgressTo::create(3.0f, 100.0f), DelayTime::create(0.5f),
                              ProgressTo::create(0.0f, 0.0f)})));
        scene->addChild(bar, 4);
    }
    scene->addChild(label("进度条", 26, Vec2(360, 545)), 3);

    // An animation: a link line drawn by a draw node, and a tile sliding.
    DrawNode* line = DrawNode::create();
    // The draw node itself stays at the origin, so the points given here are also scene positions.
    line->drawSegment(Vec2(100, 480), Vec2(620, 480), 6.0f, Color4F{1.0f, 0.85f, 0.2f, 1.0f});
    line->drawDot(Vec2(100, 480), 12.0f, Color4F{1.0f, 0.5f, 0.2f, 1.0f});
    scene->addChild(line, 2);
    if (Sprite* mover = Sprite::create("images/icon_normal_6.png")) {
        mover->setPosition(100, 400);
        // The second move ends at the starting point (100, 400), so each three-second round can
        // follow the last without a jump.
        mover->runAction(RepeatForever::create(Sequence::create(
            {MoveTo::create(1.5f, Vec2(620, 400)), MoveTo::create(1.5f, Vec2(100, 400))})));
        scene->addChild(mover, 2);
    }

    // A button: each click adds a tenth to a second bar and plays a sound.
    Text* clicks = label("点击按钮", 30, Vec2(360, 130));
    scene->addChild(clicks, 5);
    Button* button = Button::create("images/gol_btn_drawCard.png", "images/gol_btn_drawCard_p.png");
    if (button != nullptr) {
        button->setPosition(Vec2(360, 230));
        // The listener captures by value and cannot change a plain int copy. The shared pointer
        // lets it count, and copies of the listener share the one counter.
        auto count = std::make_shared<int>(0);
        // The caption is captured as a bare pointer. That holds as long as the caption stays in
        // the same scene as the button, so removing it alone would leave the listener with a
        // dangling pointer.
        button->addClickEventListener([clicks, count](Widget*) {
            ++*count;
            AudioEngine::getInstance().playEffect("sound/e_btnClicked.mp3", false, 1.0f, 0.0f,
                                                  1.0f);
            clicks->setString("点击了 " + std::to_string(*count) + " 次");
        });
        scene->addChild(button, 5);
    }
    return scene;
}

class DemoApp final : public Application {
  public:
    bool applicationDidFinishLaunching() override {
        // A render view that already exists is kept. When none can be created the launch reports
        // failure before any scene is built.
        if (!hasRenderView() && !createRenderView("MivoGame demo")) {
            return false;
        }
        Director& director = Director::getInstance();
        director.setAnimationInterval(1.0 / 60.0);
        // NoBorder fills the whole window and crops what does not fit when its shape is not 9:16,
        // so content close to an edge may be cut off.
        director.setDesignResolutionSize(720, 1280, ResolutionPolicy::NoBorder);
        director.runWithScene(buildDemoScene());
        AudioEngine::getInstance().playBackgroundMusic("sound/bg_main.mp3", true);
        return true;
    }
    void applicationDidEnterBackground() override {
        Director::getInstance().stopAnimation();
        AudioEngine::getInstance().pauseBackgroundMusic();
    }
    void applicationWillEnterForeground() override {
        Director::getInstance().startAnimation();
        AudioEngine::getInstance().resumeBackgroundMusic();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string resources = MIVO_DEFAULT_RESOURCES;
    sdl::RunOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option given last without its value matches none of the branches below and ends in
        // the usage message with exit code 2, just like an unknown option.
        bool hasValue = i + 1 < args.size();
        if (args[i] == "--resources" && hasValue) {
            resources = args[++i];
        } else if (args[i] == "--screenshot" && hasValue) {
            options.screenshotPath = args[++i];
        } else if (args[i] == "--at" && hasValue) {
            // Text that is not a number gives 0 here and is not reported as an error.
            options.screenshotAfterSeconds = std::atof(args[++i].c_str());
        } else {
            std::fprintf(stderr,
                         "usage: mivo-demo [--resources DIR] [--screenshot PATH [--at SECONDS]]\n");
            return 2;
        }
    }
    // The root has to be set before the application runs, because the scene and the music are
    // opened by relative paths at launch.
    FileUtils::getInstance().setResourceRoot(resources);
    DemoApp app;
    return sdl::runApplication(app, options);
}
