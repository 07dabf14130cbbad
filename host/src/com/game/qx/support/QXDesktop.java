package com.game.qx.support;

/** Desktop windows other packages of the host may use. */
public final class QXDesktop {
    private QXDesktop() {}

    public static boolean showAd(String text, int millis, Runnable onDone) {
        return QXDesktopDialogs.showAd(text, millis, onDone);
    }
}
