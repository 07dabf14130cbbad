#pragma once
// Static methods of the host's utilities class ("com/game/qx/support/QXUtils").

#include <string>

class QXNDKUtils {
public:
    // "()Ljava/lang/String;" methods; fallback when the host lacks the method.
    static std::string callStringMethod(const char* name, const std::string& fallback, bool* found = nullptr);
    // "()I" and "()Z" methods.
    static int callIntMethod(const char* name, int fallback, bool* found = nullptr);
    static bool callBoolMethod(const char* name, bool fallback, bool* found = nullptr);

    // "showAlertDialog" "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)V".
    // False when the dialog could not be asked for.
    static bool showAlertDialog(const std::string& title, const std::string& message, const std::string& positive,
                                const std::string& negative, bool cancelable);
    // "openURL" "(Ljava/lang/String;)Z": whether the host accepted the address.
    static bool openURL(const std::string& url);
};
