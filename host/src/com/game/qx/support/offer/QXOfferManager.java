package com.game.qx.support.offer;

import com.game.qx.support.QXHostSettings;
import com.game.qx.support.QXMainThread;

import java.util.HashSet;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A simulated desktop offer network. Which kinds it supports for the offer
 * wall ("common"), the pop-up and the video comes from the settings
 * "ribbo.offers.common", "ribbo.offers.popup" and "ribbo.offers.video".
 * Opening one plays a short ad (a small window when windowed, a timer
 * headless), then reports the earned points and the close on the main thread.
 * Points granted outside a shown offer wait for fetchOfferPoints.
 */
public final class QXOfferManager {
    /** Made on the first ad, not when the native library caches this class at start-up. */
    private static final class Timer {
        static final ScheduledExecutorService INSTANCE = Executors.newSingleThreadScheduledExecutor(r -> {
            Thread t = new Thread(r, "qx-offers");
            t.setDaemon(true);
            return t;
        });

        private Timer() {}
    }
    private static final Map<Integer, Integer> PENDING_POINTS = new ConcurrentHashMap<>();
    private static final Set<Integer> LOADED = ConcurrentHashMap.newKeySet();
    private static final AtomicBoolean PLAYING = new AtomicBoolean(false);

    private QXOfferManager() {}

    public static native void offerGotEarnPoint(int kind, int points);

    public static void loadOffer(int kind) {
        LOADED.add(kind);
    }

    /** Reports the points the offer wall of this kind has earned and not yet reported. */
    public static void fetchOfferPoints(int kind) {
        Integer points = PENDING_POINTS.remove(kind);
        if (points != null && points > 0) QXMainThread.post(() -> offerGotEarnPoint(kind, points));
    }

    public static boolean isSupportCommonOffer(int kind) {
        return kinds("ribbo.offers.common").contains(kind);
    }

    public static boolean isSupportPopupOffer(int kind) {
        return kinds("ribbo.offers.popup").contains(kind);
    }

    public static boolean isSupportVideoOffer(int kind) {
        return kinds("ribbo.offers.video").contains(kind);
    }

    public static void openCommonOffer(int kind) {
        if (!isSupportCommonOffer(kind)) return;
        play("Offer wall (simulated)", () -> {
            credit(kind);
            QXMainThread.post(YouMiOfferHandle::nativeOnCloseCommon);
        });
    }

    public static void openPopupOffer(int kind) {
        if (!isSupportPopupOffer(kind)) return;
        play("Offer (simulated)", () -> {
            credit(kind);
            QXMainThread.post(YouMiOfferHandle::nativeOnCloseCommon);
        });
    }

    /**
     * Points the network credits outside a shown offer (an offer finished in
     * another application); reported at the next fetchOfferPoints.
     */
    public static void grantPoints(int kind, int points) {
        if (points > 0) PENDING_POINTS.merge(kind, points, Integer::sum);
    }

    public static void openVideoOffer(int kind) {
        if (!isSupportVideoOffer(kind)) return;
        play("Video (simulated)", () -> {
            credit(kind);
            QXMainThread.post(YouMiOfferHandle::nativeOnCloseVideo);
        });
    }

    public static boolean isPlaying() {
        return PLAYING.get();
    }

    private static void credit(int kind) {
        int points = points();
        QXMainThread.post(() -> offerGotEarnPoint(kind, points));
    }

    private static int points() {
        return QXHostSettings.getInt("ribbo.offers.points", 20);
    }

    /** One ad at a time; opening while one plays does nothing. */
    private static void play(String title, Runnable onClose) {
        if (!PLAYING.compareAndSet(false, true)) return;
        int millis = Math.max(0, QXHostSettings.getInt("ribbo.offers.adMillis", 1500));
        Runnable done = () -> {
            PLAYING.set(false);
            onClose.run();
        };
        if (!QXHostSettings.isHeadless() && com.game.qx.support.QXDesktop.showAd(title, millis, done)) return;
        Timer.INSTANCE.schedule(done, millis, TimeUnit.MILLISECONDS);
    }

    private static Set<Integer> kinds(String key) {
        Set<Integer> out = new HashSet<>();
        for (String part : QXHostSettings.get(key, "100").split(",")) {
            try {
                out.add(Integer.parseInt(part.trim()));
            } catch (NumberFormatException e) {
                // ignore bad entries
            }
        }
        return out;
    }
}
