package com.game.qx.support.offer;

/** Close notifications of the simulated video and offer wall, and the rebirth query. */
public final class YouMiOfferHandle {
    private YouMiOfferHandle() {}

    public static native void nativeOnCloseVideo();
    public static native void nativeOnCloseCommon();
    public static native boolean nativeIsOnRebirth();

    /** Whether the game is waiting for a video to revive the frog; false without the native side. */
    public static boolean isOnRebirth() {
        try {
            return nativeIsOnRebirth();
        } catch (UnsatisfiedLinkError e) {
            return false;
        }
    }
}
