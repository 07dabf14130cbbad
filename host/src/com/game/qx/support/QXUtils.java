package com.game.qx.support;

import java.io.IOException;
import java.net.URI;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.UUID;

/** Device facts, dialogs and URL opening for the native library. */
public final class QXUtils {
    private static final Object DEVICE_ID_LOCK = new Object();
    private static volatile String[] lastDialog;

    private QXUtils() {}

    public static native void nativeAlertDialogOnPositiveClick();
    public static native void nativeAlertDialogOnNegativeClick();
    public static native int nativeGetVersionCode();
    public static native int nativeGetChannelCode();
    public static native String nativeGetChannelName();

    public static boolean isPadUI() {
        return Boolean.parseBoolean(QXHostSettings.get("ribbo.device.pad", "false"));
    }

    public static String uuid() {
        return UUID.randomUUID().toString();
    }

    /** The machine's product name when the firmware tells it, else a generic name. */
    public static String device() {
        String product = readFirstLine(Paths.get("/sys/devices/virtual/dmi/id/product_name"));
        if (product != null && !product.isBlank()) return product.trim();
        return "Desktop " + System.getProperty("os.arch", "");
    }

    /**
     * A MAC-shaped id for the telemetry's device record. It is derived from the
     * stored random device id, with the locally-administered bit set, so no
     * real hardware address of the player's machine ever leaves it.
     */
    public static String macAddress() {
        String id = IMEI();
        if (id.length() < 12) return "";
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < 6; i++) {
            int b = Integer.parseInt(id.substring(2 * i, 2 * i + 2), 16);
            if (i == 0) b = (b | 0x02) & 0xfe;  // locally administered, unicast
            if (i > 0) text.append(':');
            text.append(String.format(Locale.ROOT, "%02x", b));
        }
        return text.toString();
    }

    /**
     * The device identifier: a random id made once and kept in the data
     * folder. Never a hardware id.
     */
    public static String IMEI() {
        synchronized (DEVICE_ID_LOCK) {
            Path file = Paths.get(QXFileHandle.getStoreAbsolutePath(), "device_id");
            String stored = readFirstLine(file);
            if (stored != null && stored.matches("[0-9a-f]{32}")) return stored;
            byte[] bytes = new byte[16];
            new SecureRandom().nextBytes(bytes);
            StringBuilder id = new StringBuilder();
            for (byte b : bytes) id.append(String.format(Locale.ROOT, "%02x", b & 0xff));
            try {
                Files.createDirectories(file.getParent());
                Path tmp = file.resolveSibling("device_id.tmp");
                Files.write(tmp, id.toString().getBytes(StandardCharsets.US_ASCII));
                Files.move(tmp, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (IOException e) {
                System.err.println("host: cannot store the device id: " + e.getMessage());
            }
            return id.toString();
        }
    }

    /** A desktop has no SIM card and no carrier. */
    public static String IMSI() {
        return "";
    }

    public static String carrierName() {
        return "";
    }

    public static String systemVersion() {
        return System.getProperty("os.name", "") + " " + System.getProperty("os.version", "");
    }

    public static String packageName() {
        return QXHostSettings.get("ribbo.package", "com.game.qx.ribbojump");
    }

    /** "wifi", "ethernet" or "none", from the interfaces that are up. */
    public static String accessPointName() {
        if (isWiFiEnable()) return "wifi";
        for (Path nic : netInterfaces()) {
            String name = nic.getFileName().toString();
            if (name.equals("lo")) continue;
            if ("up".equals(readFirstLine(nic.resolve("operstate")))) return "ethernet";
        }
        return "none";
    }

    public static int screenWidth() {
        return QXHostSettings.getInt("ribbo.screen.width", 540);
    }

    public static int screenHeight() {
        return QXHostSettings.getInt("ribbo.screen.height", 810);
    }

    public static boolean isRoot() {
        return "root".equals(System.getProperty("user.name"));
    }

    public static boolean isWiFiEnable() {
        for (Path nic : netInterfaces()) {
            if (Files.isDirectory(nic.resolve("wireless")) && "up".equals(readFirstLine(nic.resolve("operstate"))))
                return true;
        }
        return false;
    }

    /**
     * Opens an http or https address with the desktop's opener. The address is
     * one argument of the opener's argument list; no shell is involved.
     */
    public static boolean openURL(String url) {
        if (url == null) return false;
        try {
            URI uri = new URI(url);
            String scheme = uri.getScheme() == null ? "" : uri.getScheme().toLowerCase(Locale.ROOT);
            if (!(scheme.equals("http") || scheme.equals("https")) || uri.getHost() == null) return false;
        } catch (URISyntaxException e) {
            return false;
        }
        String opener = QXHostSettings.get("ribbo.openurl.command", "xdg-open");
        try {
            ProcessBuilder builder = new ProcessBuilder(opener, url);
            builder.redirectErrorStream(true);
            builder.redirectOutput(ProcessBuilder.Redirect.DISCARD);
            builder.start();
            return true;
        } catch (IOException e) {
            System.err.println("host: cannot open " + url + ": " + e.getMessage());
            return false;
        }
    }

    /**
     * A dialog with up to two buttons (an empty label hides one). Windowed it
     * is a real dialog; headless the answer comes from "ribbo.dialog.answer".
     * Either way the answer reaches native code on the main thread.
     */
    public static void showAlertDialog(String title, String message, String positive, String negative,
                                       boolean cancelable) {
        lastDialog = new String[] {title, message, positive, negative, Boolean.toString(cancelable)};
        System.out.println("dialog: " + title + ": " + message);
        if (!QXHostSettings.isHeadless() && QXDesktopDialogs.showAlert(title, message, positive, negative, cancelable))
            return;
        answerFromSettings(negative);
    }

    /** The headless answer: "ribbo.dialog.answer" = positive (default), negative or never. */
    static void answerFromSettings(String negative) {
        String answer = QXHostSettings.get("ribbo.dialog.answer", "positive");
        boolean hasNegative = negative != null && !negative.isEmpty();
        if (answer.equals("positive")) {
            QXMainThread.post(QXUtils::nativeAlertDialogOnPositiveClick);
        } else if (answer.equals("negative") && hasNegative) {
            QXMainThread.post(QXUtils::nativeAlertDialogOnNegativeClick);
        }
    }

    /** The last dialog asked for: title, message, positive, negative, cancelable. */
    public static String[] lastDialog() {
        String[] dialog = lastDialog;
        return dialog == null ? new String[0] : dialog.clone();
    }

    private static List<Path> netInterfaces() {
        List<Path> out = new ArrayList<>();
        try (DirectoryStream<Path> dir = Files.newDirectoryStream(Paths.get("/sys/class/net"))) {
            for (Path p : dir) out.add(p);
        } catch (IOException | RuntimeException e) {
            // no interface list
        }
        return out;
    }

    private static String readFirstLine(Path file) {
        try {
            List<String> lines = Files.readAllLines(file, StandardCharsets.UTF_8);
            return lines.isEmpty() ? "" : lines.get(0).trim();
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }
}
