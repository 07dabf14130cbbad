#pragma once
// Facts about the device, read from the host's utilities class. A text reads
// "Unknown" when the host lacks its method; numbers read 0, flags false.

#include <string>

class QXDevice {
public:
    static QXDevice* currentDevice();
    virtual ~QXDevice();

    // The host's stored device identifier ("IMEI"; a random id on the desktop).
    std::string QXUDID() const;
    std::string OpenUDID() const;
    std::string IMEI() const;
    std::string uniqueIdentifier() const;
    std::string IMSI() const;
    std::string device() const;
    std::string deviceName() const;
    std::string systemVersion() const;
    std::string carrierName() const;
    std::string macAddress() const;
    std::string accessPointName() const;
    // The host's integers converted to float.
    float screenWidth() const;
    float screenHeight() const;
    // As request parameters: a float written by a default-formatted stream
    // (6 significant digits: 720 gives "720").
    std::string screenWidthText() const;
    std::string screenHeightText() const;
    bool isJailbroken() const;
    bool isWiFiAvailable() const;
    bool isPadUI() const;
    // No such identifiers on this platform: always empty.
    std::string IFA() const { return std::string(); }
    std::string IFV() const { return std::string(); }

    // Parameter forms: "1" / "0".
    static std::string boolText(bool value) { return value ? "1" : "0"; }
    static std::string floatText(float value);

protected:
    QXDevice();
};
