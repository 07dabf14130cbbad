#pragma once
// Translation tables: a key maps to a localized string or to a localized
// resource name (a picture file, say) in the selected language. One folder per
// language under a root folder; each holds JSON tables "<name>.strings" and
// "<name>.res", arrays of {"key": ..., "value": ...}. Tables are read lazily
// on the first lookup and again after the language changes.
// Main thread only; no lock.

#include <map>
#include <string>

class QXLocalization {
public:
    // Any integer names a language; these are the ones the game registers.
    enum Language : int {
        kLanguageChinese = 0,
        kLanguageEnglish = 2,
    };
    using Table = std::map<std::string, std::string>;
    using Tables = std::map<std::string, Table>;

    static const char* const s_sDEFAULT_TABLE;  // "Localizable"

    explicit QXLocalization(const std::string& rootPath);
    virtual ~QXLocalization();

    // Registers (or replaces) the sub-folder of a language.
    void addSupportedLocalizedLanguage(Language language, const std::string& folderName);
    // Registered and its folder exists.
    bool isSupportLocalizedLanguage(Language language) const;
    // The registered language whose sub-folder is `folderName`; false when none.
    bool languageForFolder(const std::string& folderName, Language& out) const;
    // A different language empties the tables; the next lookup loads it.
    void setSelectedLanguage(Language language);
    Language selectedLanguage() const { return m_eSelectedLanguage; }
    const std::string& rootPath() const { return m_sRootPath; }

    QXLocalization* init() { return this; }
    // (Re)reads the tables of the selected language. When its folder does not
    // exist nothing changes.
    void load();

    std::string localizedStringForKey(const std::string& key, const std::string& defaultValue,
                                      const std::string& tableName);
    std::string localizedResourceForKey(const std::string& key, const std::string& defaultValue,
                                        const std::string& tableName);

    const Tables& stringTables() const { return m_mStringTables; }
    const Tables& resourceTables() const { return m_mResourceTables; }
    // How many times load() read a folder (tests observe lazy loading).
    int loadCount() const { return m_nLoadCount; }

private:
    std::string languageFolder() const;
    void readTables(const std::string& folder, const std::string& extension, Tables& into) const;
    std::string lookup(const Tables& tables, const std::string& key, const std::string& defaultValue,
                       const std::string& tableName) const;

    std::string m_sRootPath;
    Language m_eSelectedLanguage = kLanguageChinese;
    std::map<Language, std::string> m_mLanguageFolders;
    Tables m_mStringTables;
    Tables m_mResourceTables;
    int m_nLoadCount = 0;
};

// Destroys the default instance, if any, and makes a new one on `rootPath`.
QXLocalization* QXCreateDefaultLocalization(const std::string& rootPath);
// The default instance; null before the first creation.
QXLocalization* QXDefaultLocalization();

// Lookups on the default instance in the table "Localizable" unless named.
// Without a default instance: the empty string, or the given default.
std::string QXLocalizedString(const std::string& key);
std::string QXLocalizedStringFromTable(const std::string& key, const std::string& tableName);
std::string QXLocalizedStringWithDefaultValue(const std::string& key, const std::string& defaultValue,
                                              const std::string& tableName = QXLocalization::s_sDEFAULT_TABLE);
std::string QXLocalizedResource(const std::string& key);
std::string QXLocalizedResourceFromTable(const std::string& key, const std::string& tableName);
std::string QXLocalizedResourceWithDefaultValue(const std::string& key, const std::string& defaultValue,
                                                const std::string& tableName = QXLocalization::s_sDEFAULT_TABLE);
