/*
 * Writes errors to standard error and singleton lifecycle lines to standard output.
 */
#include "support/src/static/common/QXLog.h"

#include <cstdarg>
#include <cstdio>

void QXLogError(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Cuts the text at 1023 characters; the buffer is zero-terminated either way.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fprintf(stderr, "I/QXERROR: %s\n", buffer);
}

void QXLogLifecycle(const char* verb, const char* className) {
    std::printf("%s %s\n", verb, className);
    std::fflush(stdout);
}
