#pragma once
// Front to the outside analytics service. The game reports named events,
// missions and item use / purchases here and never reads anything back.
//
// On the desktop there is no outside analytics service: every report is
// logged on one line and handed to the installed sink (the telemetry client
// installs one so the reports reach our own service; tests install one to
// observe them). Main thread only, like every caller.

#include <functional>
#include <string>

class QXTalkingDataHandle {
public:
    enum class ReportKind { Event, MissionBegin, MissionCompleted, ItemUse, ItemPurchase, Account };

    // One report as the sink sees it. `name` is the event, mission, item or
    // account name; `value` the event's value (empty for the other kinds).
    struct Report {
        ReportKind kind = ReportKind::Event;
        std::string name;
        std::string value;
        int count = 0;  // items used or bought; the account type for Account
        int price = 0;  // price of one item bought
    };
    using Sink = std::function<void(const Report&)>;

    static void onEvent(const std::string& eventName, const std::string& value);
    static void onMissionBegin(const std::string& missionName);
    static void onMissionCompleted(const std::string& missionName);
    static void onItemUse(const std::string& itemName, int count);
    static void onItemPurchase(const std::string& itemName, int count, int price);
    static void setAccount(const std::string& accountId, const std::string& accountName, int accountType);

    // Installs the sink every report goes to (an empty function removes it).
    // Answers the previous sink so a caller can chain or restore it.
    static Sink setSink(Sink sink);
    // Log lines on standard output on or off (on by default).
    static void setLogging(bool enabled);

    static const char* kindName(ReportKind kind);

private:
    static void report(Report report);
};
