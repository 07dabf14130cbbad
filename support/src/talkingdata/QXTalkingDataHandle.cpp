/*
 * Turns each analytics call into one Report and passes it through report(), which prints a line
 * when logging is on and then calls the installed sink. The public reporting methods differ only
 * in the kind and in the fields they fill. The sink and the logging flag are shared by the whole
 * process and have no lock. Turning logging off does not stop reports from reaching the sink.
 */
#include "support/src/talkingdata/QXTalkingDataHandle.h"

#include <cstdio>
#include <utility>

namespace {
QXTalkingDataHandle::Sink& sink() {
    // Built on first use, so setSink works even while other files' globals are still being
    // initialised.
    static QXTalkingDataHandle::Sink s_sink;
    return s_sink;
}
bool g_bLogging = true;
}  // namespace

const char* QXTalkingDataHandle::kindName(ReportKind kind) {
    switch (kind) {
    case ReportKind::Event: return "event";
    case ReportKind::MissionBegin: return "mission begin";
    case ReportKind::MissionCompleted: return "mission completed";
    case ReportKind::ItemUse: return "item use";
    case ReportKind::ItemPurchase: return "item purchase";
    case ReportKind::Account: return "account";
    }
    return "?";
}

void QXTalkingDataHandle::report(Report r) {
    if (g_bLogging) {
        std::printf("analytics: %s \"%s\"", kindName(r.kind), r.name.c_str());
        // The value is printed for events only, so an account's line shows its id but not its name
        // or type.
        if (r.kind == ReportKind::Event) std::printf(" = \"%s\"", r.value.c_str());
        if (r.kind == ReportKind::ItemUse || r.kind == ReportKind::ItemPurchase) std::printf(" x%d", r.count);
        if (r.kind == ReportKind::ItemPurchase) std::printf(" at %d", r.price);
        std::printf("\n");
        std::fflush(stdout);
    }
    // A copy, so a sink that replaces itself while reporting stays alive.
    Sink current = sink();
    if (current) current(r);
}

void QXTalkingDataHandle::onEvent(const std::string& eventName, const std::string& value) {
    report({ReportKind::Event, eventName, value, 0, 0});
}
void QXTalkingDataHandle::onMissionBegin(const std::string& missionName) {
    report({ReportKind::MissionBegin, missionName, "", 0, 0});
}
void QXTalkingDataHandle::onMissionCompleted(const std::string& missionName) {
    report({ReportKind::MissionCompleted, missionName, "", 0, 0});
}
void QXTalkingDataHandle::onItemUse(const std::string& itemName, int count) {
    report({ReportKind::ItemUse, itemName, "", count, 0});
}
void QXTalkingDataHandle::onItemPurchase(const std::string& itemName, int count, int price) {
    report({ReportKind::ItemPurchase, itemName, "", count, price});
}
void QXTalkingDataHandle::setAccount(const std::string& accountId, const std::string& accountName, int accountType) {
    // The fields are reused here: name carries the id, value the account name and count the type.
    report({ReportKind::Account, accountId, accountName, accountType, 0});
}

QXTalkingDataHandle::Sink QXTalkingDataHandle::setSink(Sink s) {
    return std::exchange(sink(), std::move(s));
}

void QXTalkingDataHandle::setLogging(bool enabled) { g_bLogging = enabled; }
