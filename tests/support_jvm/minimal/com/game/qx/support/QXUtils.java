package com.game.qx.support;

/** A host that knows only a few utilities (test fixture). */
public final class QXUtils {
    private QXUtils() {}

    public static native int nativeGetVersionCode();

    public static String device() {
        return "Minimal Device";
    }

    public static int screenWidth() {
        return 320;
    }
}
