package com.game.qx.support.request;

import java.io.IOException;
import java.io.InputStream;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpHeaders;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.net.http.HttpTimeoutException;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;

/**
 * HTTP for the native library, on the JDK's client. Requests answer a
 * QXHttpResponse; downloads stream on a host thread and report start, each
 * chunk and the finish, in that order, through the native callbacks.
 */
public final class QXHttpConnection {
    private static final int CHUNK_SIZE = 16 * 1024;
    /**
     * The client is built on the first request, not when the native library
     * caches this class at start-up: building it loads the TLS stack and the
     * certificate store and starts the client's selector thread, which sits in
     * native code and holds up the JVM's exit.
     */
    private static final class Client {
        static final HttpClient INSTANCE = HttpClient.newBuilder()
                .followRedirects(HttpClient.Redirect.NORMAL)
                .connectTimeout(Duration.ofSeconds(30))
                .build();

        private Client() {}
    }
    private static final Map<Integer, Download> DOWNLOADS = new ConcurrentHashMap<>();
    /** Used when the caller gives no timeout: nothing may wait for ever. */
    private static final int DEFAULT_TIMEOUT_MILLIS = 60_000;
    /** Made with the first download. */
    private static final class Watchdog {
        static final ScheduledExecutorService INSTANCE = Executors.newSingleThreadScheduledExecutor(r -> {
            Thread t = new Thread(r, "qx-download-watchdog");
            t.setDaemon(true);
            return t;
        });

        private Watchdog() {}
    }

    private QXHttpConnection() {}

    public static native void onDownloadStart(int id, long total, QXHttpResponse response);
    public static native void onDownloadReceiving(int id, byte[] data);
    public static native void onDownloadFinish(int id, String error);

    public static QXHttpResponse sendHttpRequest(int timeoutMillis, String url, HashMap<String, String> headers,
                                                 byte[] body, boolean isGet) {
        HttpRequest request;
        try {
            request = build(timeoutMillis, url, headers, body, isGet);
        } catch (IllegalArgumentException e) {
            return QXHttpResponse.failure(e.getMessage());
        }
        try {
            HttpResponse<byte[]> response = Client.INSTANCE.send(request, HttpResponse.BodyHandlers.ofByteArray());
            return new QXHttpResponse(response.statusCode(), response.body(), "", flatten(response.headers()));
        } catch (HttpTimeoutException e) {
            return QXHttpResponse.failure("timeout");
        } catch (IOException e) {
            return QXHttpResponse.failure(describe(e));
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return QXHttpResponse.failure("interrupted");
        }
    }

    public static void sendDownloadRequest(int id, int timeoutMillis, String url, HashMap<String, String> headers,
                                           byte[] body, boolean isGet) {
        Download download = new Download(id);
        DOWNLOADS.put(id, download);
        Thread thread = new Thread(() -> download.run(timeoutMillis, url, headers, body, isGet), "qx-download-" + id);
        thread.setDaemon(true);
        thread.start();
    }

    /** True when the download was running; its finish then reports "cancelled". */
    public static boolean cancelDownloadRequest(int id) {
        Download download = DOWNLOADS.get(id);
        if (download == null) return false;
        download.cancel();
        return true;
    }

    private static HttpRequest build(int timeoutMillis, String url, Map<String, String> headers, byte[] body,
                                     boolean isGet) {
        if (url == null) throw new IllegalArgumentException("no url");
        URI uri = URI.create(url);
        String scheme = uri.getScheme() == null ? "" : uri.getScheme().toLowerCase(Locale.ROOT);
        if (!scheme.equals("http") && !scheme.equals("https")) throw new IllegalArgumentException("unsupported url: " + url);
        HttpRequest.Builder builder = HttpRequest.newBuilder(uri);
        builder.timeout(Duration.ofMillis(effectiveTimeout(timeoutMillis)));
        if (headers != null) {
            for (Map.Entry<String, String> header : headers.entrySet()) {
                if (header.getKey() == null || header.getKey().isEmpty() || header.getValue() == null) continue;
                try {
                    builder.header(header.getKey(), header.getValue());
                } catch (IllegalArgumentException e) {
                    // headers the client sets itself (Host, Content-Length, ...) are left to it
                }
            }
        }
        HttpRequest.BodyPublisher publisher = body != null && body.length > 0
                ? HttpRequest.BodyPublishers.ofByteArray(body) : HttpRequest.BodyPublishers.noBody();
        if (isGet) {
            builder.method("GET", publisher);
        } else {
            builder.POST(publisher);
        }
        return builder.build();
    }

    private static int effectiveTimeout(int timeoutMillis) {
        return timeoutMillis > 0 ? timeoutMillis : DEFAULT_TIMEOUT_MILLIS;
    }

    private static String[] flatten(HttpHeaders headers) {
        List<String> pairs = new ArrayList<>();
        for (Map.Entry<String, List<String>> header : headers.map().entrySet()) {
            if (header.getKey().startsWith(":")) continue;
            pairs.add(header.getKey());
            pairs.add(String.join(", ", header.getValue()));
        }
        return pairs.toArray(new String[0]);
    }

    private static String describe(Exception e) {
        String message = e.getMessage();
        return message == null || message.isEmpty() ? e.getClass().getSimpleName() : message;
    }

    private static final class Download {
        private final int id;
        private volatile boolean cancelled;
        private volatile boolean stalled;
        private volatile long lastActivity = System.nanoTime();
        private volatile InputStream stream;

        Download(int id) {
            this.id = id;
        }

        void cancel() {
            cancelled = true;
            closeStream();
        }

        /** The body's request timeout only covers the headers: a body that stops arriving ends too. */
        void checkStalled(long timeoutNanos) {
            if (System.nanoTime() - lastActivity > timeoutNanos) {
                stalled = true;
                closeStream();
            }
        }

        private void closeStream() {
            InputStream in = stream;
            if (in != null) {
                try {
                    in.close();
                } catch (IOException e) {
                    // closing only ends the transfer
                }
            }
        }

        void run(int timeoutMillis, String url, Map<String, String> headers, byte[] body, boolean isGet) {
            String error = "";
            boolean started = false;
            long timeoutNanos = TimeUnit.MILLISECONDS.toNanos(effectiveTimeout(timeoutMillis));
            long period = Math.max(10, Math.min(1000, effectiveTimeout(timeoutMillis) / 4));
            ScheduledFuture<?> watchdog = Watchdog.INSTANCE.scheduleAtFixedRate(() -> checkStalled(timeoutNanos), period,
                    period, TimeUnit.MILLISECONDS);
            try {
                HttpRequest request = build(timeoutMillis, url, headers, body, isGet);
                HttpResponse<InputStream> response = Client.INSTANCE.send(request, HttpResponse.BodyHandlers.ofInputStream());
                stream = response.body();
                lastActivity = System.nanoTime();
                long total = response.headers().firstValueAsLong("Content-Length").orElse(-1L);
                started = true;
                callStart(total, new QXHttpResponse(response.statusCode(), null, "", flatten(response.headers())));
                lastActivity = System.nanoTime();
                byte[] buffer = new byte[CHUNK_SIZE];
                try (InputStream in = stream) {
                    if (cancelled) throw new IOException("cancelled");
                    int n;
                    // Each chunk is what has arrived so far (up to 16 KB).
                    while ((n = in.read(buffer)) != -1) {
                        if (cancelled || stalled) break;
                        if (n == 0) continue;
                        byte[] chunk = new byte[n];
                        System.arraycopy(buffer, 0, chunk, 0, n);
                        callReceiving(chunk);
                        lastActivity = System.nanoTime();
                    }
                }
                if (cancelled) error = "cancelled";
                else if (stalled) error = "timeout";
            } catch (HttpTimeoutException e) {
                error = cancelled ? "cancelled" : "timeout";
            } catch (IOException | IllegalArgumentException e) {
                error = cancelled ? "cancelled" : stalled ? "timeout" : describe(e);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                error = "interrupted";
            } finally {
                watchdog.cancel(false);
            }
            if (!started) callStart(0, QXHttpResponse.failure(error));
            DOWNLOADS.remove(id);
            callFinish(error.isEmpty() && cancelled ? "cancelled" : error);
        }

        private void callStart(long total, QXHttpResponse response) {
            try {
                onDownloadStart(id, total, response);
            } catch (UnsatisfiedLinkError e) {
                System.err.println("host: no native download callbacks: " + e.getMessage());
            }
        }

        private void callReceiving(byte[] chunk) {
            try {
                onDownloadReceiving(id, chunk);
            } catch (UnsatisfiedLinkError e) {
                // reported once by callStart
            }
        }

        private void callFinish(String error) {
            try {
                onDownloadFinish(id, error);
            } catch (UnsatisfiedLinkError e) {
                // reported once by callStart
            }
        }
    }
}
