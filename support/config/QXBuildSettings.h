#pragma once
// Build settings of the support library. Their values come from the settings
// file named by RIBBO_BUILD_SETTINGS_FILE at configure time (one generated
// unit), never from literals in the sources. The signing keys and the cipher
// key/IV must never be logged, printed or shown.

extern const char kQXSupportURLPrefix[];  // service base URL, no trailing "/"
extern const char kQXAppID[];
extern const int kQXVersionCode;
extern const char kQXVersionName[];
extern const char kQXPlatform[];
extern const int kQXChannelCode;
extern const char kQXChannelName[];
extern const char kQXRequestMD5[];   // request-signing key
extern const char kQXResponseMD5[];  // reply-signing key
extern const char cryptKey[];     // DES key (8 printable characters)
extern const char cryptIV[];      // 8-byte IV (unused in ECB mode)
// True when the values are the development ones shipped in the repository.
extern const bool kQXDevelopmentSettings;
