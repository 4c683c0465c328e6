#pragma once
// QYImageView: an image view that shows a local default picture and
// replaces it with a picture from the web (a player's head) once it has
// arrived. Pictures go through the texture cache under their URL
// (QYWebImageUtil), so a head already seen this run shows at once.
//
// Only the answer for the URL asked for last is shown: a view asked for
// several heads in a row ends with the last one whatever order the answers
// come in; the others still land in the cache. A URL that is not accepted
// (QYWebImageUtil::isAcceptedUrl), a failed download and a body that is not
// a picture all show the default picture.
//
// Lifetime: a pending download does not keep the view alive. When the view
// is destroyed first (its screen went away), the answer still fills the
// cache but never reaches the view.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/LifetimeToken.h"
#include "engine/core/RefPtr.h"
#include "engine/net/HttpResponse.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ImageView.h"

class QYImageView : public engine::ImageView {
  public:
    /// Shows the local file `defaultPicture`; auto-released; null when the
    /// widget cannot be set up.
    static QYImageView* create(const std::string& defaultPicture);

    /// Shows the picture at `url` (from the cache at once, else when it has
    /// been downloaded), or `defaultPicture` (when not empty) if there is
    /// none.
    void loadWebImageTexture(const std::string& url, const std::string& defaultPicture);
    /// The same, with `loadingPicture` spinning in the middle of the view
    /// while the download runs.
    void loadWebImageTextureWithLoad(const std::string& url, const std::string& loadingPicture,
                                     const std::string& defaultPicture);

    /// The loading indicator of the running download, or null.
    engine::Sprite* getSpinner() const { return spinner_.get(); }
    /// The URL last accepted ("" after a URL that was not accepted).
    const std::string& getCurrentUrl() const { return currentUrl_; }

  protected:
    QYImageView();
    ~QYImageView() override;

  private:
    void load(const std::string& url, const std::string* loadingPicture,
              const std::string& defaultPicture);
    void showDefault(const std::string& defaultPicture);
    void startSpinner(const std::string& loadingPicture, std::uint64_t request);
    void removeSpinner();
    /// The answer of request number `request` for `url`; `texture` is the
    /// cached picture, null when there is none.
    void finishRequest(const std::string& url, engine::Texture* texture,
                       const std::string& defaultPicture, std::uint64_t request);

    engine::RefPtr<engine::Sprite> spinner_;
    std::uint64_t spinnerRequest_ = 0;  // the request the spinner waits for
    std::uint64_t lastRequest_ = 0;
    std::string currentUrl_;
    // Answers reach the view only while this lives (it dies with the view).
    engine::LifetimeToken alive_;
};
