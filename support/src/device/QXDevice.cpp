/*
 * Answers questions about the device by passing a method name and a fallback value to QXNDKUtils.
 * The class keeps no copy of an answer, so each getter asks again. Several getters share one host
 * method: the four identifier getters other than IMSI all return the "IMEI" text, and device and
 * deviceName are the same. Screen sizes arrive as integers, become floats, and take their text
 * form through floatText.
 */
#include "support/src/device/QXDevice.h"

#include <locale>
#include <sstream>

#include "support/platform/QXNDKUtils.h"
#include "support/src/static/common/QXLog.h"

namespace {
const char kUnknown[] = "Unknown";
std::string hostText(const char* method) { return QXNDKUtils::callStringMethod(method, kUnknown); }
}  // namespace

QXDevice* QXDevice::currentDevice() {
    // Built on the first call, and destroyed at normal program exit; callers share the instance
    // and must not delete it.
    static QXDevice device;
    return &device;
}

QXDevice::QXDevice() { QXLogLifecycle("Create", "QXDevice"); }
QXDevice::~QXDevice() { QXLogLifecycle("Destroy", "QXDevice"); }

std::string QXDevice::QXUDID() const { return hostText("IMEI"); }
std::string QXDevice::OpenUDID() const { return hostText("IMEI"); }
std::string QXDevice::IMEI() const { return hostText("IMEI"); }
std::string QXDevice::uniqueIdentifier() const { return hostText("IMEI"); }
std::string QXDevice::IMSI() const { return hostText("IMSI"); }
std::string QXDevice::device() const { return hostText("device"); }
std::string QXDevice::deviceName() const { return hostText("device"); }
std::string QXDevice::systemVersion() const { return hostText("systemVersion"); }
std::string QXDevice::carrierName() const { return hostText("carrierName"); }
std::string QXDevice::macAddress() const { return hostText("macAddress"); }
std::string QXDevice::accessPointName() const { return hostText("accessPointName"); }

float QXDevice::screenWidth() const { return static_cast<float>(QXNDKUtils::callIntMethod("screenWidth", 0)); }
float QXDevice::screenHeight() const { return static_cast<float>(QXNDKUtils::callIntMethod("screenHeight", 0)); }
std::string QXDevice::screenWidthText() const { return floatText(screenWidth()); }
std::string QXDevice::screenHeightText() const { return floatText(screenHeight()); }

bool QXDevice::isJailbroken() const { return QXNDKUtils::callBoolMethod("isRoot", false); }
bool QXDevice::isWiFiAvailable() const { return QXNDKUtils::callBoolMethod("isWiFiEnable", false); }
bool QXDevice::isPadUI() const { return QXNDKUtils::callBoolMethod("isPadUI", false); }

std::string QXDevice::floatText(float value) {
    std::ostringstream out;
    // The classic locale keeps "." as the decimal mark and adds no digit grouping, whatever global
    // locale is set: 1280 gives "1280", not "1,280".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
