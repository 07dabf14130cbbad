/*
 * Loads a JSON table, hands the caller a message for a missing or misshapen one, and shows such a
 * message in a dialog that stops scene updates; load itself only reports, so the caller chooses
 * what happens with the message.
 */
#include "game/content/DataTable.h"

#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/QXCommonHelper.h"

namespace data_table {
namespace {
const char* const kMissingFile = "找不到文件";
const char* const kBrokenFile = "文件格式错误";

std::string bareName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool load(const std::string& path, Shape shape, const std::function<void(const std::string&)>& report,
          JSONElement& out) {
    std::string text = engine::FileUtils::getInstance().getStringFromFile(path);
    if (text.empty()) {
        report(kMissingFile + bareName(path));
        return false;
    }
    // out is overwritten before the shape test, so after a false answer it may hold a table of the
    // wrong shape.
    out = QXJSONSerialization::elementWithData(text);
    if (shape == Shape::OBJECT ? !out.isObject() : !out.isArray()) {
        report(kBrokenFile + bareName(path));
        return false;
    }
    return true;
}

void showAlert(const std::string& message) {
    QXCommonHelper::showMessageBox(
        "数值文件出错啦！！", message, "OK", "cancle", [](int) {}, true);
    engine::Director::getInstance()->haltSceneUpdates();
}

}  // namespace data_table
