package com.game.qx.support;

import java.awt.GraphicsEnvironment;
import java.awt.Toolkit;

/**
 * Settings of the desktop host, read from system properties so the launcher
 * and tests can set them: "ribbo.headless", "ribbo.assets", "ribbo.data.dir",
 * "ribbo.cache.dir", "ribbo.external.dir", "ribbo.dialog.answer"
 * (positive | negative | never), "ribbo.screen.width", "ribbo.screen.height",
 * "ribbo.offers.common", "ribbo.offers.popup", "ribbo.offers.video" (comma
 * separated kinds), "ribbo.offers.points", "ribbo.offers.adMillis",
 * "ribbo.openurl.command".
 */
public final class QXHostSettings {
    private QXHostSettings() {}

    public static String get(String key, String fallback) {
        String value = System.getProperty(key);
        return value == null || value.isEmpty() ? fallback : value;
    }

    public static int getInt(String key, int fallback) {
        try {
            return Integer.parseInt(get(key, Integer.toString(fallback)).trim());
        } catch (NumberFormatException e) {
            return fallback;
        }
    }

    public static void set(String key, String value) {
        if (value == null) System.clearProperty(key);
        else System.setProperty(key, value);
    }

    private static volatile Boolean displayUsable;

    /** No window, no dialogs: answers come from the settings. */
    public static boolean isHeadless() {
        if (Boolean.parseBoolean(get("ribbo.headless", "false"))) return true;
        return !isDisplayUsable();
    }

    /** Whether desktop windows can be opened: a display and a working AWT toolkit. */
    private static boolean isDisplayUsable() {
        Boolean usable = displayUsable;
        if (usable == null) {
            String display = System.getenv("DISPLAY");
            boolean ok = display != null && !display.isEmpty();
            try {
                ok = ok && !GraphicsEnvironment.isHeadless() && Toolkit.getDefaultToolkit() != null;
            } catch (Throwable t) {
                ok = false;  // no X server, or a JDK without the desktop toolkit
            }
            displayUsable = usable = ok;
        }
        return usable;
    }
}
