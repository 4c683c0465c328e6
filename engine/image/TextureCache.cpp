/*
 * Keeps textures in a map from key to RefPtr, so an entry holds its own reference and erasing it
 * gives up only that one. Loading by file name looks the key up first, then either registers a
 * deferred texture or decodes at once and hands the image to the other overload. Memory comes back
 * by erasing entries, or by keeping them and freeing their copies.
 */
#include "engine/image/TextureCache.h"

#include "engine/core/Log.h"

namespace engine {

TextureCache& TextureCache::getInstance() {
    static TextureCache instance;
    return instance;
}

Texture* TextureCache::addImage(const std::string& fileName) {
    if (Texture* cached = getTextureForKey(fileName)) {
        return cached;
    }
    // A PNG whose header gives its size is decoded when first drawn; other
    // files (and a header that does not pass) are decoded now, which also
    // says what is wrong with them.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (Image::readPngSize(fileName, limits_, width, height)) {
        // The texture copies the limits, so a later setLimits does not change how this picture is
        // decoded.
        Texture* texture = Texture::createDeferred(fileName, width, height, limits_);
        textures_[fileName] = RefPtr<Texture>(texture);
        return texture;
    }
    Image image;
    if (!image.initWithFile(fileName, limits_)) {
        log("TextureCache: cannot load '%s': %s", fileName.c_str(),
            imageErrorText(image.getError()));
        return nullptr;
    }
    return addImage(image, fileName);
}

Texture* TextureCache::addImage(Image& image, const std::string& key) {
    if (Texture* cached = getTextureForKey(key)) {
        return cached;
    }
    Texture* texture = Texture::createWithImage(image, key);
    if (texture == nullptr) {
        return nullptr;
    }
    textures_[key] = RefPtr<Texture>(texture);
    return texture;
}

Texture* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = textures_.find(key);
    return it == textures_.end() ? nullptr : it->second.get();
}

void TextureCache::removeTextureForKey(const std::string& key) {
    textures_.erase(key);
}

void TextureCache::removeTexture(Texture* texture) {
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
        // Matched by pointer, since setKey can make a texture's own key differ from its map key.
        if (it->second.get() == texture) {
            textures_.erase(it);
            return;
        }
    }
}

void TextureCache::removeAllTextures() {
    textures_.clear();
}

void TextureCache::removeUnusedTextures() {
    removeUnused(false);
}

void TextureCache::removeUnusedAssetTextures() {
    removeUnused(true);
}

std::size_t TextureCache::releaseCopiesShownBefore(double time) {
    std::size_t released = 0;
    for (auto& [key, texture] : textures_) {
        // The handle is tested too: an uploaded picture that dropped its CPU pixels is pending
        // again, yet still has a backend copy.
        const bool holdsMemory = texture->getBackendHandle() != 0 || !texture->hasPendingPixels();
        // Strictly before: with time 30, a picture shown at 12 goes and one shown at 30 stays.
        // Never shown counts as -1.
        if (holdsMemory && texture->getShownAt() < time && texture->releaseCopies()) {
            ++released;
        }
    }
    return released;
}

void TextureCache::removeUnused(bool assetsOnly) {
    auto downloaded = [](const std::string& key) {
        return key.rfind("http://", 0) == 0 || key.rfind("https://", 0) == 0;
    };
    for (auto it = textures_.begin(); it != textures_.end();) {
        const Texture& t = *it->second;
        // A deferred picture never decoded costs next to nothing: keeping it
        // spares making it again (a headless run never decodes any).
        const bool holdsMemory = t.getBackendHandle() != 0 || !t.hasPendingPixels();
        // A count of 1 is the map's own reference. Without assetsOnly, the second test always
        // passes.
        if (t.getReferenceCount() == 1 &&
            !(assetsOnly && (downloaded(it->first) || !holdsMemory))) {
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine
