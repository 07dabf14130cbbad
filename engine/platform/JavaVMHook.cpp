/*
 * Keeps one opaque pointer in an atomic, null until set, so threads can share it.
 */
#include "engine/platform/JavaVMHook.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<void*> g_pJavaVM{nullptr};
}
void setJavaVM(void* javaVM) { g_pJavaVM.store(javaVM); }
void* getJavaVM() { return g_pJavaVM.load(); }
}  // namespace engine
