package com.game.qx.test;

import java.awt.Component;
import java.awt.Container;
import java.awt.Window;
import java.util.concurrent.atomic.AtomicReference;
import javax.swing.JDialog;
import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/** Finds the host's windows on a (virtual) display and answers dialogs as a player would. */
public final class WindowDriver {
    private WindowDriver() {}

    /** The title of the first showing dialog, waiting up to timeoutMillis; "" when none showed. */
    public static String waitForDialog(int timeoutMillis) throws Exception {
        long end = System.currentTimeMillis() + timeoutMillis;
        while (System.currentTimeMillis() < end) {
            AtomicReference<String> title = new AtomicReference<>("");
            SwingUtilities.invokeAndWait(() -> {
                for (Window w : Window.getWindows()) {
                    if (w instanceof JDialog && w.isShowing()) {
                        title.set(((JDialog) w).getTitle());
                        return;
                    }
                }
            });
            if (!title.get().isEmpty()) return title.get();
            Thread.sleep(10);
        }
        return "";
    }

    /** Picks the button with this label in the showing option dialog; false when there is none. */
    public static boolean choose(String label) throws Exception {
        AtomicReference<Boolean> done = new AtomicReference<>(false);
        SwingUtilities.invokeAndWait(() -> {
            for (Window w : Window.getWindows()) {
                if (!w.isShowing()) continue;
                JOptionPane pane = find(w);
                if (pane == null) continue;
                for (Object option : pane.getOptions()) {
                    if (option.equals(label)) {
                        pane.setValue(option);
                        done.set(true);
                        return;
                    }
                }
            }
        });
        return done.get();
    }

    /** Whether any host window still shows. */
    public static boolean anyShowing() throws Exception {
        AtomicReference<Boolean> showing = new AtomicReference<>(false);
        SwingUtilities.invokeAndWait(() -> {
            for (Window w : Window.getWindows()) if (w.isShowing()) showing.set(true);
        });
        return showing.get();
    }

    private static JOptionPane find(Component c) {
        if (c instanceof JOptionPane) return (JOptionPane) c;
        if (c instanceof Container) {
            for (Component child : ((Container) c).getComponents()) {
                JOptionPane found = find(child);
                if (found != null) return found;
            }
        }
        return null;
    }
}
