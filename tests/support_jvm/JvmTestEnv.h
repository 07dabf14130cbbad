#pragma once
// An in-process JVM with the host jar, started once per test program, with
// the library loaded the way the host loads it (JNI_OnLoad).

#include <jni.h>

#include <string>

namespace jvmtest {

JavaVM* vm();
JNIEnv* env();
// A global reference to the class (slashed name); fails the test when absent.
jclass hostClass(const char* name);
// Sets a host setting (a Java system property); an empty value clears it.
void setHostSetting(const std::string& key, const std::string& value);
// What the host's frame loop does between frames: the Java side's queued
// main-thread tasks, then the engine's main-thread queue.
void runMainThreadTasks();
// Calls a static String method of a host class with no arguments.
std::string callStaticString(const char* className, const char* method);
// The scratch folder of this run (data, cache, documents folders live in it).
const std::string& scratchDir();
// Fails the test if a Java exception is pending (and clears it).
void expectNoPendingException();

}  // namespace jvmtest
