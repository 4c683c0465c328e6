package org.mivo.game;

import android.app.Activity;
import android.content.Intent;
import android.os.Bundle;

/**
 * The application's activity: loads the game's native library and answers the native core's
 * requests through {@link QYGameHelpUtil.Handler}. Login is the application's own; once it knows
 * the user it reports the uid with {@link QYGameHelpUtil#setLoginUidOfGame}.
 *
 * <p>This file lives in the default package folder; with another mivoJavaPackage setting, move it
 * (or reference it by its full name in the manifest).
 */
public class MivoGameActivity extends Activity implements QYGameHelpUtil.Handler {
    static {
        System.loadLibrary("mivogame");
    }

    private static final int SHARE_REQUEST = 1;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        QYGameHelpUtil.setHandler(this);
    }

    @Override
    public void shareOfGameCardInfo() {
        share("MivoGame: my VovodOvuve collection");
    }

    @Override
    public void shareOfGameDrawCard(int cardNumber) {
        share("MivoGame: I drew card " + cardNumber);
    }

    @Override
    public void exitGame() {
        runOnUiThread(this::finish);
    }

    private void share(String text) {
        runOnUiThread(() -> {
            Intent send = new Intent(Intent.ACTION_SEND);
            send.setType("text/plain");
            send.putExtra(Intent.EXTRA_TEXT, text);
            startActivityForResult(Intent.createChooser(send, null), SHARE_REQUEST);
        });
    }

    @Override
    protected void onActivityResult(int requestCode, int resultCode, Intent data) {
        super.onActivityResult(requestCode, resultCode, data);
        if (requestCode == SHARE_REQUEST) {
            QYGameHelpUtil.gameShareSuccessCallback();
        }
    }
}
