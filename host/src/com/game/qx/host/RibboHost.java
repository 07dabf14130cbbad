package com.game.qx.host;

import com.game.qx.support.QXFileHandle;
import com.game.qx.support.QXHostSettings;
import com.game.qx.support.QXMainThread;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * The desktop host: loads the native library, starts the engine, then drives
 * the frame loop on this thread (the engine's main thread), running the tasks
 * queued for the main thread between two frames.
 *
 * Options: --assets DIR, --data DIR, --headless, --frames N (stop after N
 * frames), --width W, --height H, --screenshot FILE (write frame N, or the
 * last frame, as a PNG), --offscreen (headless, every frame drawn offscreen),
 * --autoplay (headless: frames as fast as they come),
 * --tour DIR (headless, offscreen, as fast as they come: the game writes a
 * picture of every screen into DIR and ends). Other arguments are the launcher's (see ribbojump --help).
 */
public final class RibboHost {
    private static native boolean nativeInit(String assetDir, String dataDir, boolean headless, int width, int height);
    private static native boolean nativeFrame();
    private static native void nativeExit();
    private static native void nativeEndProcess(int status);
    private static native void nativeSetScreenshot(String path, long frame);
    private static native void nativeSetTour(String dir);
    private static native void nativeSetOffscreen(boolean offscreen);
    private static native boolean nativeScreenshotOk();
    private static native boolean nativeIsHeadless();

    private static volatile boolean stopRequested;

    private RibboHost() {}

    private static final class StopOnShutdown extends Thread {
        private final CountDownLatch ended;

        StopOnShutdown(CountDownLatch ended) {
            super("ribbojump-shutdown");
            this.ended = ended;
        }

        @Override
        public void run() {
            stopRequested = true;
            try {
                ended.await(3, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    public static void main(String[] args) {
        String assets = QXHostSettings.get("ribbo.assets", "assets");
        String data = "";
        boolean headless = false;
        long frames = -1;
        int width = 540;
        int height = 810;
        String screenshot = "";
        boolean selfPlaying = false;
        String tour = "";
        boolean offscreen = false;
        try {
            for (int i = 0; i < args.length; i++) {
                switch (args[i]) {
                    case "--assets": assets = args[++i]; break;
                    case "--data": data = args[++i]; break;
                    case "--headless": headless = true; break;
                    case "--frames": frames = Long.parseLong(args[++i]); break;
                    case "--width": width = Integer.parseInt(args[++i]); break;
                    case "--height": height = Integer.parseInt(args[++i]); break;
                    case "--screenshot": screenshot = args[++i]; break;
                    case "--autoplay": selfPlaying = true; break;
                    case "--tour": tour = args[++i]; break;
                    case "--offscreen": offscreen = true; headless = true; break;
                    default: break;
                }
            }
        } catch (ArrayIndexOutOfBoundsException | NumberFormatException e) {
            System.err.println("ribbojump: bad arguments (" + e.getMessage() + ")");
            System.exit(2);
        }
        if (!tour.isEmpty()) {
            // The tour plays by itself, offscreen, at fixed 1/60 s frames.
            headless = true;
            selfPlaying = true;
        }
        boolean askedHeadless = headless;
        if (headless) QXHostSettings.set("ribbo.headless", "true");
        headless = QXHostSettings.isHeadless();
        if (headless && !askedHeadless) System.err.println("ribbojump: no display available; running headless");
        if (!data.isEmpty()) QXHostSettings.set("ribbo.data.dir", data);
        QXHostSettings.set("ribbo.screen.width", Integer.toString(width));
        QXHostSettings.set("ribbo.screen.height", Integer.toString(height));
        QXFileHandle.setAssetRoot(assets);

        System.loadLibrary("ribbojump");
        if (!screenshot.isEmpty()) nativeSetScreenshot(screenshot, frames > 0 ? frames : 0);
        if (!tour.isEmpty()) nativeSetTour(tour);
        if (offscreen) nativeSetOffscreen(true);
        if (!nativeInit(assets, data, headless, width, height)) {
            System.err.println("ribbojump: the engine did not start");
            System.exit(1);
        }
        // Ctrl-C or SIGTERM: finish the current frame and end the engine properly.
        CountDownLatch ended = new CountDownLatch(1);
        // (a plain class, not a lambda: the first lambda costs start-up time)
        Runtime.getRuntime().addShutdownHook(new StopOnShutdown(ended));

        // Open-ended headless runs are held here to at most 60 frames a second
        // (the engine would otherwise spin); a window paces its own frames
        // (a second wait here would only add its own lateness); runs with
        // --frames, and a headless autoplay (it ends with --runs or a
        // signal), go as fast as they can.
        boolean paced = frames < 0 && nativeIsHeadless() && !selfPlaying;
        final long frameNanos = 1_000_000_000L / 60;
        long next = System.nanoTime();
        long count = 0;
        while (!stopRequested && (frames < 0 || count < frames)) {
            if (!nativeFrame()) break;
            count++;
            QXMainThread.runPending();
            if (paced) {
                next += frameNanos;
                long wait = next - System.nanoTime();
                if (wait > 0) {
                    try {
                        Thread.sleep(wait / 1_000_000L, (int) (wait % 1_000_000L));
                    } catch (InterruptedException e) {
                        break;
                    }
                } else {
                    next = System.nanoTime();
                }
            }
        }
        nativeExit();
        removeTemporaryData(data);
        boolean screenshotOk = (screenshot.isEmpty() && tour.isEmpty()) || nativeScreenshotOk();
        System.out.println("ribbojump: " + count + " frames");
        System.out.flush();
        System.err.flush();
        ended.countDown();
        // A signal's shutdown is already under way: let it finish. Otherwise
        // end at once (see nativeEndProcess).
        if (!stopRequested) nativeEndProcess(screenshotOk ? 0 : 1);
    }

    /**
     * The data folder the launcher made for this run alone (an autoplay or a
     * tour without --data, named by ribbo.data.temporary): removed once the
     * engine has ended and its stored settings are on disk. Links inside are
     * removed as links, never followed.
     */
    private static void removeTemporaryData(String data) {
        String temporary = System.getProperty("ribbo.data.temporary", "");
        if (temporary.isEmpty() || !temporary.equals(data)) return;
        removeTree(new java.io.File(data));
    }

    private static void removeTree(java.io.File file) {
        if (!java.nio.file.Files.isSymbolicLink(file.toPath())) {
            java.io.File[] children = file.listFiles();
            if (children != null) for (java.io.File child : children) removeTree(child);
        }
        if (!file.delete()) System.err.println("ribbojump: cannot remove " + file);
    }
}
