#pragma once
// TextureCache: textures by key, a file name ("images/x.png", relative to
// the resource root) or a URL (pictures downloaded by the game). A texture
// stays cached until it is removed; sprites showing it keep it alive even
// after removal. Main thread only.

#include <string>
#include <unordered_map>

#include "engine/core/RefPtr.h"
#include "engine/image/Image.h"
#include "engine/image/Texture.h"

namespace engine {

class TextureCache {
  public:
    static TextureCache& getInstance();

    /// The cached texture for the file, or the file decoded and cached now.
    /// Null (and a log line naming the file and the reason) on failure;
    /// failures are not cached, so a file that appears later loads.
    Texture* addImage(const std::string& fileName);
    /// Caches a decoded image under `key` (its pixels are taken). When the
    /// key is cached already, that texture is returned and `image` is left
    /// alone. Null for an invalid image.
    Texture* addImage(Image& image, const std::string& key);

    Texture* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    void removeTexture(Texture* texture);
    void removeAllTextures();
    /// Drops textures that nothing but the cache holds.
    void removeUnusedTextures();
    /// Drops the resource files' textures that nothing but the cache holds
    /// and that hold pixels or a GPU copy (they load again when asked for);
    /// downloaded pictures and pictures never decoded stay. The Director
    /// calls it when a new scene has entered.
    void removeUnusedAssetTextures();
    /// The resource files' pictures last shown before `time` (Director
    /// seconds; see Texture::markShown) free their pixels and their
    /// backend copies; they decode again when next drawn (see
    /// Texture::releaseCopies). Returns how many gave up memory.
    std::size_t releaseCopiesShownBefore(double time);
    std::size_t size() const { return textures_.size(); }

    void setLimits(const ImageLimits& limits) { limits_ = limits; }
    const ImageLimits& getLimits() const { return limits_; }

  private:
    TextureCache() = default;
    void removeUnused(bool assetsOnly);
    std::unordered_map<std::string, RefPtr<Texture>> textures_;
    ImageLimits limits_;
};

}  // namespace engine
