package com.game.qx.support;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The package's asset area (the installed asset folder) and the application's
 * writable folders. Relative asset paths never reach outside the asset folder.
 */
public final class QXFileHandle {
    private static volatile Path assetRoot;

    private QXFileHandle() {}

    public static void setAssetRoot(String folder) {
        assetRoot = folder == null ? null : Paths.get(folder).toAbsolutePath().normalize();
    }

    public static String getAssetRoot() {
        Path root = root();
        return root == null ? "" : root.toString();
    }

    public static boolean isFolderInAssets(String path) {
        Path p = resolve(path);
        return p != null && Files.isDirectory(p);
    }

    public static boolean isFileInAssets(String path) {
        Path p = resolve(path);
        return p != null && Files.isRegularFile(p);
    }

    public static long getFileSizeInAssets(String path) {
        Path p = resolve(path);
        if (p == null || !Files.isRegularFile(p)) return 0;
        try {
            return Files.size(p);
        } catch (IOException e) {
            return 0;
        }
    }

    /** At most length bytes of the file's start; null when it cannot be read. */
    public static byte[] readFileDataInAssets(String path, int length) {
        Path p = resolve(path);
        if (p == null || length < 0 || !Files.isRegularFile(p)) return null;
        try (InputStream in = Files.newInputStream(p)) {
            return in.readNBytes(length);
        } catch (IOException e) {
            return null;
        }
    }

    public static String[] fetchFoldersInAssets(String folder) {
        return list(folder, true, false);
    }

    public static String[] fetchFilesInAssets(String folder) {
        return list(folder, false, false);
    }

    public static String[] fetchFoldersPathInAssets(String folder) {
        return list(folder, true, true);
    }

    public static String[] fetchFilesPathInAssets(String folder) {
        return list(folder, false, true);
    }

    /** The folder that holds the asset folder (the package's root). */
    public static String getAPKAbsolutePath() {
        Path root = root();
        if (root == null || root.getParent() == null) return "";
        return root.getParent().toString();
    }

    public static String getStoreAbsolutePath() {
        return folder("ribbo.data.dir", xdg("XDG_DATA_HOME", ".local/share"));
    }

    public static String getCacheAbsolutePath() {
        return folder("ribbo.cache.dir", xdg("XDG_CACHE_HOME", ".cache"));
    }

    public static String getExternalAbsolutePath() {
        return folder("ribbo.external.dir", Paths.get(System.getProperty("user.home", "/tmp"), "Documents")
                .resolve("ribbojump").toString());
    }

    private static Path root() {
        Path root = assetRoot;
        if (root == null) {
            String configured = System.getProperty("ribbo.assets");
            if (configured != null && !configured.isEmpty()) root = Paths.get(configured).toAbsolutePath().normalize();
        }
        return root;
    }

    /** The file a relative asset path names, or null when it is not inside the asset folder. */
    static Path resolve(String path) {
        Path root = root();
        if (root == null || path == null || path.startsWith("/") || path.indexOf('\0') >= 0) return null;
        Path p;
        try {
            p = root.resolve(path).normalize();
        } catch (RuntimeException e) {
            return null;
        }
        if (!p.startsWith(root)) return null;
        // A link inside the folder must not lead outside it either.
        try {
            if (Files.exists(p)) {
                Path real = p.toRealPath();
                Path realRoot = root.toRealPath();
                if (!real.startsWith(realRoot)) return null;
            }
        } catch (IOException e) {
            return null;
        }
        return p;
    }

    private static String[] list(String folder, boolean folders, boolean fullPaths) {
        Path dir = resolve(folder == null ? "" : folder);
        if (dir == null || !Files.isDirectory(dir)) return new String[0];
        List<String> names = new ArrayList<>();
        try (DirectoryStream<Path> stream = Files.newDirectoryStream(dir)) {
            for (Path entry : stream) {
                boolean isDir = Files.isDirectory(entry);
                boolean isFile = Files.isRegularFile(entry);
                if (folders ? isDir : isFile) names.add(entry.getFileName().toString());
            }
        } catch (IOException e) {
            return new String[0];
        }
        Collections.sort(names);
        if (fullPaths) {
            String prefix = folder == null || folder.isEmpty() ? "" : (folder.endsWith("/") ? folder : folder + "/");
            for (int i = 0; i < names.size(); i++) names.set(i, prefix + names.get(i));
        }
        return names.toArray(new String[0]);
    }

    private static String xdg(String variable, String homeRelative) {
        String base = System.getenv(variable);
        Path folder = base != null && base.startsWith("/") ? Paths.get(base)
                : Paths.get(System.getProperty("user.home", "/tmp"), homeRelative);
        return folder.resolve("ribbojump").toString();
    }

    private static String folder(String property, String fallback) {
        Path p = Paths.get(QXHostSettings.get(property, fallback)).toAbsolutePath().normalize();
        try {
            Files.createDirectories(p);
        } catch (IOException e) {
            System.err.println("host: cannot create " + p + ": " + e.getMessage());
        }
        return p.toString();
    }
}
