#pragma once
// The Java VM for a test or benchmark program that hosts the library as the
// desktop host does: options as text, the VM created once for the process.
// The caller then runs the library's JNI_OnLoad, as System.loadLibrary would.

#include <jni.h>

#include <cstdio>
#include <string>
#include <vector>

namespace jvmtest {

// The VM, or null with a message on stderr when it does not start. `env`
// (when given) receives the creating thread's environment.
inline JavaVM* startJavaVM(std::vector<std::string> options, JNIEnv** env = nullptr) {
    std::vector<JavaVMOption> jvmOptions;
    for (std::string& o : options) jvmOptions.push_back(JavaVMOption{&o[0], nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(jvmOptions.size());
    args.options = jvmOptions.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* created = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&created), &args) != JNI_OK) {
        std::fprintf(stderr, "cannot start the JVM\n");
        return nullptr;
    }
    if (env) *env = created;
    return vm;
}

}  // namespace jvmtest
