/*
 * Finds the text or resource name for a key in JSON tables read from the selected language's
 * folder and kept in memory. A lookup that finds its own set of tables empty runs load(), which
 * takes the path from languageFolder() and fills both sets through readTables(); lookup() then
 * searches the set. Choosing another language empties both sets, and that emptiness is what
 * triggers the next read. The free functions at the end forward to one default instance.
 */
#include "support/src/localization/QXLocalization.h"

#include <memory>

#include "support/src/file/QXFileHandle.h"
#include "support/src/json/JSONElement.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/qx_support.h"

const char* const QXLocalization::s_sDEFAULT_TABLE = "Localizable";

namespace {
// Sole owner of the default instance; the functions below hand out plain pointers that callers
// must not delete.
std::unique_ptr<QXLocalization> g_pDefaultLocalization;
}

QXLocalization::QXLocalization(const std::string& rootPath) : m_sRootPath(rootPath) {}

QXLocalization::~QXLocalization() = default;

void QXLocalization::addSupportedLocalizedLanguage(Language language, const std::string& folderName) {
    m_mLanguageFolders[language] = folderName;
}

bool QXLocalization::isSupportLocalizedLanguage(Language language) const {
    auto it = m_mLanguageFolders.find(language);
    if (it == m_mLanguageFolders.end()) return false;
    QXFileHandle* files = QXFileHandle::sharedHandle();
    return files->isFolder(files->pathByAppendingComponent(m_sRootPath, it->second));
}

// Scans in ascending language number, so if languages 0 and 2 share a folder name, 0 is reported.
// On false, out keeps its previous value.
bool QXLocalization::languageForFolder(const std::string& folderName, Language& out) const {
    for (const auto& entry : m_mLanguageFolders) {
        if (entry.second == folderName) {
            out = entry.first;
            return true;
        }
    }
    return false;
}

// Selecting the current language again keeps the loaded tables. The language is not checked
// against the registered ones.
void QXLocalization::setSelectedLanguage(Language language) {
    if (language != m_eSelectedLanguage) {
        m_mStringTables.clear();
        m_mResourceTables.clear();
    }
    m_eSelectedLanguage = language;
}

std::string QXLocalization::languageFolder() const {
    auto it = m_mLanguageFolders.find(m_eSelectedLanguage);
    // An unregistered language is no error here: the root is joined with an empty sub-folder name.
    std::string sub = it == m_mLanguageFolders.end() ? std::string() : it->second;
    return QXFileHandle::sharedHandle()->pathByAppendingComponent(m_sRootPath, sub);
}

// Turns each matching file into one table. A file that fails a check is skipped and the rest are
// still read.
void QXLocalization::readTables(const std::string& folder, const std::string& extension, Tables& into) const {
    QXFileHandle* files = QXFileHandle::sharedHandle();
    for (const std::string& name : files->fetchFiles(folder, extension)) {
        // The cut at the end of the loop relies on this check: it drops the extension by length
        // alone.
        if (!qx_support::has_suffix(name, extension)) continue;
        std::string path = files->pathByAppendingComponent(folder, name);
        if (!files->isFile(path)) continue;
        long long size = files->getFileSize(path);
        if (size < 0) continue;
        std::string text = files->readFileData(path);
        // A text shorter or longer than the size taken before reading is dropped, so a partial
        // table never gets in.
        if (static_cast<long long>(text.size()) != size) continue;  // not read whole
        Table table;
        // No error argument is passed, so a parse failure leaves no buffer to free.
        for (const JSONElement& entry : QXJSONSerialization::arrayWithData(text)) {
            JSONElement::Object object = entry.getObject();
            auto key = object.find("key");
            auto value = object.find("value");
            // A missing key is stored under the empty string and a missing value as an empty
            // string. When a key repeats within a file, the later entry wins.
            table[key == object.end() ? std::string() : key->second.getString()] =
                value == object.end() ? std::string() : value->second.getString();
        }
        // "Shop.strings" has 12 characters and the extension 8, so the table is named by the first
        // 4, "Shop".
        into[name.substr(0, name.size() - extension.size())] = std::move(table);
    }
}

void QXLocalization::load() {
    std::string folder = languageFolder();
    // Tested before anything is cleared, so a missing folder leaves the loaded tables and the
    // count as they were.
    if (!QXFileHandle::sharedHandle()->isFolder(folder)) return;
    ++m_nLoadCount;
    m_mStringTables.clear();
    m_mResourceTables.clear();
    readTables(folder, ".strings", m_mStringTables);
    readTables(folder, ".res", m_mResourceTables);
}

// The default stands in for a missing table or a missing key only; a key stored with an empty
// value gives the empty string.
std::string QXLocalization::lookup(const Tables& tables, const std::string& key, const std::string& defaultValue,
                                   const std::string& tableName) const {
    auto table = tables.find(tableName.empty() ? std::string(s_sDEFAULT_TABLE) : tableName);
    if (table == tables.end()) return defaultValue;
    auto value = table->second.find(key);
    return value == table->second.end() ? defaultValue : value->second;
}

std::string QXLocalization::localizedStringForKey(const std::string& key, const std::string& defaultValue,
                                                  const std::string& tableName) {
    // Tests the whole set, not the named table: an unknown table name causes no reload while any
    // string table is loaded.
    if (m_mStringTables.empty()) load();
    return lookup(m_mStringTables, key, defaultValue, tableName);
}

std::string QXLocalization::localizedResourceForKey(const std::string& key, const std::string& defaultValue,
                                                    const std::string& tableName) {
    // A load reads both kinds, so a following string lookup needs no load.
    if (m_mResourceTables.empty()) load();
    return lookup(m_mResourceTables, key, defaultValue, tableName);
}

QXLocalization* QXCreateDefaultLocalization(const std::string& rootPath) {
    // The old instance is destroyed before the new one is built, so pointers obtained earlier
    // dangle from here on.
    g_pDefaultLocalization.reset();
    g_pDefaultLocalization = std::make_unique<QXLocalization>(rootPath);
    return g_pDefaultLocalization.get();
}

QXLocalization* QXDefaultLocalization() { return g_pDefaultLocalization.get(); }

std::string QXLocalizedString(const std::string& key) {
    return QXLocalizedStringWithDefaultValue(key, std::string(), QXLocalization::s_sDEFAULT_TABLE);
}

std::string QXLocalizedStringFromTable(const std::string& key, const std::string& tableName) {
    return QXLocalizedStringWithDefaultValue(key, std::string(), tableName);
}

// The other two string helpers end up here, so the check for a default instance is made in one
// place.
std::string QXLocalizedStringWithDefaultValue(const std::string& key, const std::string& defaultValue,
                                              const std::string& tableName) {
    QXLocalization* l10n = QXDefaultLocalization();
    return l10n ? l10n->localizedStringForKey(key, defaultValue, tableName) : defaultValue;
}

std::string QXLocalizedResource(const std::string& key) {
    return QXLocalizedResourceWithDefaultValue(key, std::string(), QXLocalization::s_sDEFAULT_TABLE);
}

std::string QXLocalizedResourceFromTable(const std::string& key, const std::string& tableName) {
    return QXLocalizedResourceWithDefaultValue(key, std::string(), tableName);
}

std::string QXLocalizedResourceWithDefaultValue(const std::string& key, const std::string& defaultValue,
                                                const std::string& tableName) {
    QXLocalization* l10n = QXDefaultLocalization();
    return l10n ? l10n->localizedResourceForKey(key, defaultValue, tableName) : defaultValue;
}
