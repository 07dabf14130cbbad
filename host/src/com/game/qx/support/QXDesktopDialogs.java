package com.game.qx.support;

import java.awt.BorderLayout;
import javax.swing.JDialog;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/** Real dialogs when a display is available. Every answer goes through the main-thread queue. */
final class QXDesktopDialogs {
    private QXDesktopDialogs() {}

    /** False when no dialog could be asked for (the caller falls back to the headless answer). */
    static boolean showAlert(String title, String message, String positive, String negative, boolean cancelable) {
        try {
            SwingUtilities.invokeLater(() -> {
                try {
                    askOnEventThread(title, message, positive, negative, cancelable);
                } catch (Throwable t) {
                    System.err.println("host: dialog failed (" + t + "); answering from the settings");
                    QXUtils.answerFromSettings(negative);
                }
            });
            return true;
        } catch (Throwable t) {
            return false;
        }
    }

    private static void askOnEventThread(String title, String message, String positive, String negative,
                                         boolean cancelable) {
        boolean hasNegative = negative != null && !negative.isEmpty();
        Object[] options = hasNegative ? new Object[] {positive, negative} : new Object[] {positive};
        JOptionPane pane = new JOptionPane(message, JOptionPane.PLAIN_MESSAGE, JOptionPane.DEFAULT_OPTION, null,
                options, options[0]);
        JDialog dialog = pane.createDialog(title);
        dialog.setDefaultCloseOperation(cancelable ? JDialog.DISPOSE_ON_CLOSE : JDialog.DO_NOTHING_ON_CLOSE);
        dialog.setVisible(true);  // modal: returns once answered or closed
        Object chosen = pane.getValue();
        dialog.dispose();
        if (chosen != null && chosen.equals(positive)) {
            QXMainThread.post(QXUtils::nativeAlertDialogOnPositiveClick);
        } else if (hasNegative && chosen != null && chosen.equals(negative)) {
            QXMainThread.post(QXUtils::nativeAlertDialogOnNegativeClick);
        }
    }

    /** A small window standing in for an ad; runs onDone after the given time. */
    static boolean showAd(String text, int millis, Runnable onDone) {
        try {
            SwingUtilities.invokeLater(() -> {
                try {
                    JDialog dialog = new JDialog((java.awt.Frame) null, "Ad", false);
                    dialog.setLayout(new BorderLayout());
                    dialog.add(new JLabel(text, SwingConstants.CENTER), BorderLayout.CENTER);
                    dialog.setSize(360, 200);
                    dialog.setLocationRelativeTo(null);
                    dialog.setDefaultCloseOperation(JDialog.DO_NOTHING_ON_CLOSE);
                    dialog.setVisible(true);
                    Timer timer = new Timer(millis, e -> {
                        dialog.dispose();
                        onDone.run();
                    });
                    timer.setRepeats(false);
                    timer.start();
                } catch (Throwable t) {
                    System.err.println("host: ad window failed (" + t + ")");
                    onDone.run();
                }
            });
            return true;
        } catch (Throwable t) {
            return false;
        }
    }
}
