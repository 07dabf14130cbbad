#pragma once
// Java VM attachment for the support library's own threads, without jni.h
// (the thread classes live outside the bridge folder).

namespace qx_support_platform {

// Attaches the calling thread to the host's VM (as a daemon thread) when a
// VM is known; true when the thread is attached afterwards.
bool attachCurrentThread();
// Detaches it again if this library attached it.
void detachCurrentThread();

}  // namespace qx_support_platform
