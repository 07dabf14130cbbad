/*
 * Turns the helper's environment pointer into a plain bool, so callers need no JNI types.
 */
#include "support/platform/QXNDKThreads.h"

#include "support/platform/QXNDKHelper.h"

namespace qx_support_platform {

bool attachCurrentThread() { return QXNDKHelper::attachCurrentThread() != nullptr; }

void detachCurrentThread() { QXNDKHelper::detachCurrentThread(); }

}  // namespace qx_support_platform
