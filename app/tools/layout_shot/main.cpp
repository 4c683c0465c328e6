// mivo-layout-shot: draws one layout file the way a player sees it, through
// the desktop backend's OpenGL renderer, and saves the frame as a PNG at the
// design resolution (720 x 1280). Used to hold the engine's picture of each
// csbFile/*.csb next to the designers' preview of it.
//
//   mivo-layout-shot LAYOUT --out PATH [--animation NAME] [--at X Y]
//                    [--show NAME]... [--hide NAME]... [--text NAME=STRING]...
//                    [--resources DIR] [--strict]
//
// LAYOUT is a resource name ("csbFile/GameLayer.csb") or a bare layout name
// ("GameLayer"). --animation plays that animation once and shoots its last
// frame; a layout without it is shot as loaded (said on standard error).
// --at places the layout's root (default 0 0). --show / --hide set the
// visibility of every node of that name before the animation plays (the
// states the game switches at run time: an empty list's sign, a result
// panel); --text sets the string of every Text of that name (a player's
// name, a level). A name the layout lacks is an error. The scene behind is the
// previewer's dark blue-grey, so the two pictures compare directly.
//
// Exit codes: 0 saved; 1 not saved; 2 bad command line; 3 saved, but
// loading the layout logged a line and --strict was given (a missing
// picture, a track of a missing node ...).

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/sdl/SdlApplication.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Color.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"

namespace {

using namespace engine;

constexpr float kDesignWidth = 720.0f;
constexpr float kDesignHeight = 1280.0f;
// Frames of margin after an animation's last frame, so the shot is taken on
// a frame where the timeline has certainly reached it.
constexpr double kSettleSeconds = 3.0 / 60.0;

struct ShotOptions {
    std::string layout;
    std::string out;
    std::string animation;
    std::string resources = MIVO_DEFAULT_RESOURCES;
    std::vector<std::pair<std::string, bool>> visibility;    // name, visible
    std::vector<std::pair<std::string, std::string>> texts;  // name, string
    float x = 0.0f;
    float y = 0.0f;
    bool strict = false;
};

std::string layoutFileName(const std::string& name) {
    if (name.find('/') != std::string::npos || name.ends_with(".csb")) {
        return name;
    }
    return "csbFile/" + name + ".csb";
}

/// Sets the visibility of every node named `name` under `node`; the count.
int setVisibleByName(Node* node, const std::string& name, bool visible) {
    int count = 0;
    if (node->getName() == name) {
        node->setVisible(visible);
        ++count;
    }
    for (Node* child : node->getChildren()) {
        count += setVisibleByName(child, name, visible);
    }
    return count;
}

/// Sets the string of every Text named `name` under `node`; the count.
int setTextByName(Node* node, const std::string& name, const std::string& string) {
    int count = 0;
    if (auto* text = dynamic_cast<Text*>(node); text != nullptr && node->getName() == name) {
        text->setString(string);
        ++count;
    }
    for (Node* child : node->getChildren()) {
        count += setTextByName(child, name, string);
    }
    return count;
}

/// Lines logged while it lives are counted and still reach standard error.
class LoadLogWatch {
  public:
    LoadLogWatch() {
        previous_ = setLogSink([this](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        });
    }
    ~LoadLogWatch() { setLogSink(previous_); }
    LoadLogWatch(const LoadLogWatch&) = delete;
    LoadLogWatch& operator=(const LoadLogWatch&) = delete;

    int count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

  private:
    mutable std::mutex mutex_;
    int count_ = 0;
    LogSink previous_;
};

class LayoutShotApp final : public Application {
  public:
    explicit LayoutShotApp(const ShotOptions& options) : options_(options) {}

    bool applicationDidFinishLaunching() override {
        if (!hasRenderView() && !createRenderView("mivo-layout-shot")) {
            return false;
        }
        Director& director = Director::getInstance();
        director.setAnimationInterval(1.0 / 60.0);
        director.setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::NoBorder);

        Scene* scene = Scene::create();
        scene->addChild(backdrop(), -1000);
        std::string file = layoutFileName(options_.layout);
        Node* root = nullptr;
        Timeline* timeline = nullptr;
        {
            LoadLogWatch watch;
            root = LayoutLoader::createNode(file);
            if (root != nullptr && !options_.animation.empty()) {
                timeline = LayoutLoader::createTimeline(file);
            }
            loadLines_ = watch.count();
        }
        if (root == nullptr) {
            return false;
        }
        for (const auto& [name, visible] : options_.visibility) {
            if (setVisibleByName(root, name, visible) == 0) {
                std::fprintf(stderr, "%s: no node \"%s\"\n", file.c_str(), name.c_str());
                return false;
            }
        }
        for (const auto& [name, string] : options_.texts) {
            if (setTextByName(root, name, string) == 0) {
                std::fprintf(stderr, "%s: no Text \"%s\"\n", file.c_str(), name.c_str());
                return false;
            }
        }
        root->setPosition(options_.x, options_.y);
        scene->addChild(root);
        if (timeline != nullptr) {
            playToEnd(root, timeline);
        }
        director.runWithScene(scene);
        return true;
    }

    int loadLines() const { return loadLines_; }
    bool animationReachedEnd() const { return !animating_ || reachedEnd_; }

  private:
    static Node* backdrop() {
        Sprite* back = Sprite::create();
        back->setTextureRect(Rect(0, 0, kDesignWidth, kDesignHeight));
        back->setAnchorPoint(Vec2(0, 0));
        back->setColor(Color3B{20, 20, 30});
        return back;
    }

    void playToEnd(Node* root, Timeline* timeline) {
        if (!timeline->hasAnimation(options_.animation)) {
            std::fprintf(stderr, "%s: no animation \"%s\"; shown as loaded\n",
                         options_.layout.c_str(), options_.animation.c_str());
            return;
        }
        root->runAction(timeline);
        timeline->setLastFrameCallback([this] { reachedEnd_ = true; });
        timeline->play(options_.animation, false);
        animating_ = true;
    }

    ShotOptions options_;
    int loadLines_ = 0;
    bool animating_ = false;
    bool reachedEnd_ = false;
};

// The run options need the shot time before the application loads the
// layout: a first pass loads the document's timeline alone (quietly; the
// real load reports) to learn the animation's length.
double animationSeconds(const ShotOptions& options) {
    if (options.animation.empty()) {
        return 0.0;
    }
    LogSink previous = setLogSink([](const std::string&) {});
    Timeline* timeline = LayoutLoader::createTimeline(layoutFileName(options.layout));
    setLogSink(previous);
    if (timeline == nullptr || !timeline->hasAnimation(options.animation)) {
        return 0.0;
    }
    return timeline->getAnimationDuration(options.animation);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: mivo-layout-shot LAYOUT --out PATH [--animation NAME] [--at X Y]\n"
        "                        [--show NAME]... [--hide NAME]... [--text NAME=STRING]...\n"
        "                        [--resources DIR] [--strict]\n");
    return 2;
}

bool parse(int argc, char** argv, ShotOptions& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::size_t left = args.size() - i - 1;
        if (args[i] == "--out" && left >= 1) {
            options.out = args[++i];
        } else if (args[i] == "--animation" && left >= 1) {
            options.animation = args[++i];
        } else if (args[i] == "--resources" && left >= 1) {
            options.resources = args[++i];
        } else if (args[i] == "--at" && left >= 2) {
            options.x = std::strtof(args[++i].c_str(), nullptr);
            options.y = std::strtof(args[++i].c_str(), nullptr);
        } else if ((args[i] == "--show" || args[i] == "--hide") && left >= 1) {
            bool visible = args[i] == "--show";
            options.visibility.emplace_back(args[++i], visible);
        } else if (args[i] == "--text" && left >= 1 && args[i + 1].find('=') != std::string::npos) {
            const std::string& value = args[++i];
            std::size_t equals = value.find('=');
            options.texts.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (args[i] == "--strict") {
            options.strict = true;
        } else if (options.layout.empty() && !args[i].starts_with("--")) {
            options.layout = args[i];
        } else {
            return false;
        }
    }
    return !options.layout.empty() && !options.out.empty();
}

}  // namespace

int main(int argc, char** argv) {
    ShotOptions options;
    if (!parse(argc, argv, options)) {
        return usage();
    }
    FileUtils::getInstance().setResourceRoot(options.resources);

    sdl::RunOptions run;
    run.installAudio = false;
    run.installHttp = false;
    run.screenshotPath = options.out;
    run.screenshotAfterSeconds = animationSeconds(options) + kSettleSeconds;

    LayoutShotApp app(options);
    int code = sdl::runApplication(app, run);
    if (code != 0) {
        std::fprintf(stderr, "%s: not saved to '%s'\n", options.layout.c_str(),
                     options.out.c_str());
        return 1;
    }
    if (!app.animationReachedEnd()) {
        std::fprintf(stderr, "%s: \"%s\" had not reached its last frame when shot\n",
                     options.layout.c_str(), options.animation.c_str());
        return 1;
    }
    if (options.strict && app.loadLines() > 0) {
        std::fprintf(stderr, "%s: loading logged %d line(s)\n", options.layout.c_str(),
                     app.loadLines());
        return 3;
    }
    return 0;
}
