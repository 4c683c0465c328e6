// Fuzz target: any bytes as a layout document. The loader must answer with
// a tree, a timeline or null (and a log line), never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        engine::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    engine::Node* root = engine::LayoutLoader::createNodeFromText(text, "fuzz.csb");
    engine::Timeline* timeline = engine::LayoutLoader::createTimelineFromText(text, "fuzz.csb");
    if (root != nullptr && timeline != nullptr) {
        root->runAction(timeline);
        for (const auto& [name, range] : timeline->getData().animations) {
            timeline->play(name, false);
        }
        root->stopAllActions();
    }
    engine::AutoreleasePool::instance().drain();
    return 0;
}
