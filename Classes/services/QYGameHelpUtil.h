#pragma once
// QYGameHelpUtil: the game's three requests to the platform: share the card
// collection, share a drawn card, leave the game. On Android they go to the
// Java side (QYGameHelpUtilForAndroid); on the desktop to
// QYGameHelpUtilForDesktop. Main thread.

class QYGameHelpUtil {
  public:
    /// Created on the first call, never destroyed; null if it could not be
    /// allocated.
    static QYGameHelpUtil* getInstance();

    void shareOfGameCardInfo();
    void shareOfGameDrawCard(int cardNumber);
    void exitGame();

  private:
    QYGameHelpUtil() = default;
};
