#pragma once
// The build-dependency cache's process-wide settings. The converter sets some before the cache
// is configured, the JU_KVSTORE commands change them while it is configured, and the store and
// the cache operations only read them afterwards, all on the main thread, so they are plain
// variables. Their initial values are constants, ready before any code runs.
#include <cstdint>

struct BuildDepCacheSettings {
    // Every namespace operation of the store fails while this is false.
    static inline bool enabled = true;
    // Whether the store's remote and local levels may be consulted and written.
    static inline bool useRemote = true;
    static inline bool useLocal = true;
    // The cache's report lines, and the settings report and record dumps.
    static inline bool verbose = false;
    static inline bool verbose2 = false;
    // Skips the up-to-date check.
    static inline bool force = false;
    // Whether output contents are written to and read from the content-addressed namespace.
    static inline bool writeCas = true;
    static inline bool readCas = true;
    // How long a remote request may take, and the cap on the wait of a remote exists query.
    static inline int32_t timeoutMs = 200;
    static inline int32_t existsTimeoutCapMs = 180;
};
