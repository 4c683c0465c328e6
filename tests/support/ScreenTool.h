#pragma once
// ScreenTool: what a program that renders the game's screens to PNG sets up
// — a hidden GL window (SDL's offscreen driver where there is no display),
// the Director on a manual clock at the 720 × 1280 design size, the game's
// resources, the real text rasteriser, and silent audio, HTTP and settings —
// and the shot itself, and the programs' main (run). Header only: only the
// screen programs, which link the SDL backend, include it. Main thread.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/gl/PngWriter.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/image/Image.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/KeyValueStore.h"

namespace mivo::test {

class ScreenTool {
  public:
    /// `program` names the tool in its messages.
    ScreenTool(std::string program, const std::string& resourceRoot)
        : program_(std::move(program)) {
        engine::sdl::SdlWindowOptions options;
        options.title = program_;
        options.width = 360;
        options.height = 640;
        options.hidden = true;
        options.vsync = false;
        window_ = engine::sdl::SdlWindow::create(options);
        if (!window_) {
            std::fprintf(stderr, "%s: no OpenGL context here\n", program_.c_str());
            return;
        }
        engine::Director& director = engine::Director::getInstance();
        director.setClock(&clock_);
        director.setRenderer(&window_->getRenderer());
        director.setFrameSize(engine::Size(720, 1280));
        director.setDesignResolutionSize(720, 1280, engine::ResolutionPolicy::NoBorder);
        engine::FileUtils::getInstance().setResourceRoot(resourceRoot);
        engine::TextRasterizer::setInstance(std::make_unique<engine::sdl::SdlTextRasterizer>());
        engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
        engine::HttpClient::setInstance(std::make_unique<engine::HttpTestDouble>());
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));
    }
    ~ScreenTool() {
        if (window_) {
            engine::Director::getInstance().reset();
            engine::HttpClient::setInstance(nullptr);
            engine::TextRasterizer::setInstance(nullptr);
        }
    }
    ScreenTool(const ScreenTool&) = delete;
    ScreenTool& operator=(const ScreenTool&) = delete;

    bool ready() const { return window_ != nullptr; }

    /// A screen program's main: `program OUTPUT_DIR` (2 and the usage
    /// otherwise), the folder made, the tool set up (1 without a GL
    /// context), then `shots(tool, dir)`, whose result is the exit code.
    template <typename Shots>
    static int run(const std::string& program, const std::string& resourceRoot, int argc,
                   char** argv, Shots shots) {
        if (argc != 2) {
            std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", program.c_str());
            return 2;
        }
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        ScreenTool tool(program, resourceRoot);
        if (!tool.ready()) {
            return 1;
        }
        return shots(tool, dir);
    }

    /// Game time on the manual clock, in frames of 1/60 s.
    static void advance(double seconds) { engine::Director::getInstance().advance(seconds); }

    /// Renders what the running scene shows to DIR/NAME.png and prints the
    /// path; false (said on standard error) when it cannot.
    bool shoot(const std::string& dir, const std::string& name) {
        engine::Image image;
        if (!window_->getRenderer().renderToImage(engine::Director::getInstance().getRenderQueue(),
                                                  engine::Size(720, 1280), image)) {
            std::fprintf(stderr, "%s: cannot render %s\n", program_.c_str(), name.c_str());
            return false;
        }
        std::string error;
        const std::string path = dir + "/" + name + ".png";
        if (!engine::gl::writePng(path, image, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", program_.c_str(), path.c_str(), error.c_str());
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    }

  private:
    std::string program_;
    std::unique_ptr<engine::sdl::SdlWindow> window_;
    engine::ManualClock clock_;
};

}  // namespace mivo::test
