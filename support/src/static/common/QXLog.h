#pragma once
// Error lines of the support library: priority INFO, tag "QXERROR" (on the
// desktop they go to standard error), and the "Create X" / "Destroy X"
// lines its singletons print to standard output.

void QXLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void QXLogLifecycle(const char* verb, const char* className);
