#pragma once
// The process-wide user id. Until one is set it is the device id, stored by
// the first caller that asks. Every access holds one lock, so the lazy fill
// happens once even when several threads ask at the same time.

#include <string>

extern "C" {
// Ignored for null or empty text; otherwise replaces the stored id.
void qx_set_user_id(const char* userId);
// The stored id (empty when even the device gave none). The pointer stays
// valid until the next successful qx_set_user_id.
const char* qx_user_id();
}

// A copy of the stored id, made under the lock (fills it first when empty).
std::string qx_user_id_copy();
