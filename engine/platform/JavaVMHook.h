#pragma once
// The engine keeps the Java VM the host's load hook hands it. The engine itself
// never includes jni.h; it stores the pointer opaquely.

namespace engine {
void setJavaVM(void* javaVM);
void* getJavaVM();
}  // namespace engine
