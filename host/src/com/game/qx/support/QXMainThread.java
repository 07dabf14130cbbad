package com.game.qx.support;

import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * Tasks for the engine's main thread. Host events that reach native code
 * (dialog answers, offer results) are queued here from any thread and run by
 * the host's frame loop between two native frames.
 */
public final class QXMainThread {
    private static final ConcurrentLinkedQueue<Runnable> TASKS = new ConcurrentLinkedQueue<>();

    private QXMainThread() {}

    public static void post(Runnable task) {
        if (task != null) TASKS.add(task);
    }

    /** Runs the tasks queued before the call; answers how many ran. Main thread only. */
    public static int runPending() {
        int count = TASKS.size();
        int ran = 0;
        for (int i = 0; i < count; i++) {
            Runnable task = TASKS.poll();
            if (task == null) break;
            try {
                task.run();
            } catch (UnsatisfiedLinkError e) {
                System.err.println("host: native callback missing: " + e.getMessage());
            } catch (RuntimeException e) {
                System.err.println("host: main-thread task failed: " + e);
            }
            ran++;
        }
        return ran;
    }

    public static int pendingCount() {
        return TASKS.size();
    }
}
