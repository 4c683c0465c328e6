#pragma once
// QYGameHelpUtilForDesktop: the platform requests on the desktop, where no
// Java side exists.
//
// - Sharing saves the shared picture into the share folder (the collection:
//   a capture of the screen showing the page, where a window draws; a
//   card's picture otherwise), logs where it went, and then reports success
//   through the same path the Java side uses
//   (QYGameHelpUtilForAndroid::gameShareSuccessCallback), so the share
//   reward works here too. A picture that cannot be saved is logged and
//   reports nothing to the server. Either way the outcome is posted as
//   "RAV_SharePictureSaved" (the path, or empty), for the game's toast.
// - Leaving ends the program through the Director.
//
// Share folder: setupShareFolder, else $XDG_DATA_HOME/mivogame/shared, else
// $HOME/.local/share/mivogame/shared. Main thread.

#include <functional>
#include <string>

class QYGameHelpUtilForDesktop {
  public:
    /// Writes a PNG of the current screen to the path; false on failure.
    using ScreenCapture = std::function<bool(const std::string& path)>;
    /// Hands a saved picture on to the player (a page: as a download);
    /// false when it could not.
    using PictureDelivery = std::function<bool(const std::string& path)>;

    static QYGameHelpUtilForDesktop* getInstance();

    /// The card collection: a capture of the screen when a capture is set
    /// up, otherwise the picture of the first owned card (card 1 if none).
    void shareOfGameCardInfo();
    /// The drawn card's picture, "images/sg_niang_card_%d.png".
    void shareOfGameDrawCard(int cardNumber);
    void exitGame();

    void setupShareFolder(const std::string& folder);
    std::string shareFolder() const;
    void setupScreenCapture(ScreenCapture capture);
    /// Where a saved picture is not where the player can find it (a page's
    /// files live in its memory): the picture is delivered this way, and
    /// "RAV_SharePictureDownloaded" tells the game (the file's name, or empty
    /// when it failed) instead of "RAV_SharePictureSaved".
    void setupPictureDelivery(PictureDelivery delivery) { delivery_ = std::move(delivery); }
    /// How many shares reported success (the built-in player waits on it).
    int sharedCount() const { return sharedCount_; }

  private:
    QYGameHelpUtilForDesktop() = default;
    bool saveAsset(const std::string& assetName, const std::string& fileName);
    void shared(const std::string& path);
    /// Posts the outcome of a share (main thread): the path, empty on failure.
    static void announce(const std::string& path);
    std::string newPath(const std::string& fileName) const;
    void saveFirstOwnedCard();
    void awaitCapture(const std::string& path);

    /// Frames a requested capture may take before the share falls back to
    /// a card's picture.
    static constexpr int kCaptureFrames = 30;
    static constexpr const char* kCaptureTimer = "QYGameHelpUtilForDesktop_capture";

    std::string folder_;
    ScreenCapture capture_;
    PictureDelivery delivery_;
    int captureFramesLeft_ = 0;
    int sharedCount_ = 0;
};
