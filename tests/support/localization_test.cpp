// Translation tables on real folders: lookups and their fallbacks, lazy
// loading, language changes and the failure paths (missing folders, broken or
// unreadable tables, no default instance).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/src/localization/QXLocalization.h"

namespace {

// Gives each test a folder of its own under /tmp and removes it with everything inside when the
// object goes out of scope.
class TempTree {
public:
    TempTree() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        // If it fails it returns null, and the root stays empty.
        char pattern[] = "/tmp/qxl10n_XXXXXX";
        if (char* made = ::mkdtemp(pattern)) m_sRoot = made;
    }
    ~TempTree() {
        // Permissions are restored before deleting, because a folder without write access cannot
        // be emptied. An empty root means that no folder was made, so there is nothing to remove.
        if (!m_sRoot.empty()) std::system(("chmod -R u+rwx '" + m_sRoot + "'; rm -rf '" + m_sRoot + "'").c_str());
    }
    const std::string& root() const { return m_sRoot; }
    // An output stream does not create folders, so the parent folders are made first. Binary mode
    // writes the bytes exactly as given, and the temporary stream closes the file at the end of
    // the statement, before a test reads it.
    void write(const std::string& relative, const std::string& text) const {
        std::string path = m_sRoot + "/" + relative;
        std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        std::ofstream(path, std::ios::binary) << text;
    }
    void mkdir(const std::string& relative) const { std::system(("mkdir -p '" + m_sRoot + "/" + relative + "'").c_str()); }

private:
    std::string m_sRoot;
};

// Two languages, several tables, a duplicate key and an entry without a key.
void writeLanguages(const TempTree& tree) {
    // The key "start" appears twice with different values, so a test can see which one wins.
    // Adjacent raw literals are joined into one JSON array.
    tree.write("zh_CN/Localizable.strings",
               R"([{"key":"title","value":"标题"},{"key":"start","value":"old"},{"key":"start","value":"开始"},)"
               R"({"value":"no key"}])");
    // This table uses the key "title" again with another value, so an answer from the wrong table
    // is noticed. There is no Menu.res, which the resource lookup in that table relies on.
    tree.write("zh_CN/Menu.strings", R"([{"key":"title","value":"菜单"}])");
    tree.write("zh_CN/Localizable.res", R"([{"key":"logo","value":"zh/logo.png"}])");
    tree.write("zh_CN/notes.txt", "not a table");
    // English has no "start" entry, so a value left over from the Chinese tables would show up
    // after a language change.
    tree.write("en_US/Localizable.strings", R"([{"key":"title","value":"Title"}])");
    tree.write("en_US/Localizable.res", R"([{"key":"logo","value":"en/logo.png"}])");
}

// Makes a new default instance on the tree, which takes the place of any earlier one, so the free
// lookup functions answer from this tree. Both folders are registered before a language is
// selected. No table is read here; the first lookup does that.
QXLocalization* makeDefault(const TempTree& tree) {
    QXLocalization* l10n = QXCreateDefaultLocalization(tree.root());
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageChinese, "zh_CN");
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageEnglish, "en_US");
    l10n->setSelectedLanguage(QXLocalization::kLanguageChinese);
    return l10n;
}

// First in the file: before any test creates the default instance.
TEST(Localization, WithoutADefaultInstanceEveryLookupAnswersItsDefault) {
    // An instance made by one test is still the default in the next, so this check depends on
    // running first. It is an assertion that stops the test, since the lookups below would
    // otherwise answer from some other test's tables.
    ASSERT_EQ(QXDefaultLocalization(), nullptr);
    EXPECT_EQ(QXLocalizedString("title"), "");
    EXPECT_EQ(QXLocalizedStringFromTable("title", "Menu"), "");
    EXPECT_EQ(QXLocalizedStringWithDefaultValue("title", "dflt"), "dflt");
    EXPECT_EQ(QXLocalizedResource("logo"), "");
    EXPECT_EQ(QXLocalizedResourceFromTable("logo", "Menu"), "");
    EXPECT_EQ(QXLocalizedResourceWithDefaultValue("logo", "none.png"), "none.png");
}

TEST(Localization, LookupsAndTheirFallbacks) {
    TempTree tree;
    writeLanguages(tree);
    makeDefault(tree);
    // Each answer is computed while the array is being built, from top to bottom. The first row
    // therefore triggers the load, the other rows read the loaded tables, and the loop at the end
    // only compares.
    struct Case {
        const char* what;
        std::string answer;
        const char* expected;
    };
    const Case cases[] = {
        {"string in the default table", QXLocalizedString("title"), "标题"},
        {"later duplicate wins", QXLocalizedString("start"), "开始"},
        {"entry without key files under the empty key", QXLocalizedString(""), "no key"},
        {"absent key", QXLocalizedString("missing"), ""},
        {"absent key with default", QXLocalizedStringWithDefaultValue("missing", "dflt"), "dflt"},
        {"present key ignores default", QXLocalizedStringWithDefaultValue("title", "dflt"), "标题"},
        {"named table", QXLocalizedStringFromTable("title", "Menu"), "菜单"},
        {"empty table name is the default table", QXLocalizedStringWithDefaultValue("title", "d", ""), "标题"},
        {"table without a file", QXLocalizedStringWithDefaultValue("title", "dflt", "Nowhere"), "dflt"},
        {"a .txt file is no table", QXLocalizedStringWithDefaultValue("x", "dflt", "notes"), "dflt"},
        {"resource", QXLocalizedResource("logo"), "zh/logo.png"},
        {"resource absent", QXLocalizedResourceWithDefaultValue("nothing", "none.png"), "none.png"},
        {"resource table without a file", QXLocalizedResourceFromTable("logo", "Menu"), ""},
        {"strings are not resources", QXLocalizedResource("title"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
}

TEST(Localization, TablesLoadLazilyAndAgainAfterALanguageChange) {
    TempTree tree;
    writeLanguages(tree);
    QXLocalization* l10n = makeDefault(tree);
    // makeDefault has already selected a language, so a count of 0 shows that selecting does not
    // read files.
    EXPECT_EQ(l10n->loadCount(), 0) << "nothing is read before the first lookup";
    EXPECT_EQ(QXLocalizedString("title"), "标题");
    EXPECT_EQ(QXLocalizedString("start"), "开始");
    EXPECT_EQ(QXLocalizedResource("logo"), "zh/logo.png");
    EXPECT_EQ(l10n->loadCount(), 1) << "one load serves strings and resources";

    // Selecting the language that is already active must not empty the tables, or the next lookup
    // would raise the count to 2.
    l10n->setSelectedLanguage(QXLocalization::kLanguageChinese);
    EXPECT_EQ(QXLocalizedString("title"), "标题");
    EXPECT_EQ(l10n->loadCount(), 1) << "selecting the same language keeps the tables";

    // A real change empties the tables at once, and the new files are read only at the next
    // lookup.
    l10n->setSelectedLanguage(QXLocalization::kLanguageEnglish);
    EXPECT_TRUE(l10n->stringTables().empty());
    // The resource is asked for first on purpose: it must load the string tables too, so the title
    // lookup after it leaves the count at 2.
    EXPECT_EQ(QXLocalizedResource("logo"), "en/logo.png");
    EXPECT_EQ(QXLocalizedString("title"), "Title") << "the resource lookup loaded both kinds";
    EXPECT_EQ(QXLocalizedString("start"), "") << "nothing of the old language is left";
    EXPECT_EQ(l10n->loadCount(), 2);
    EXPECT_EQ(l10n->selectedLanguage(), QXLocalization::kLanguageEnglish);
}

TEST(Localization, SupportedLanguagesNeedARegisteredExistingFolder) {
    TempTree tree;
    writeLanguages(tree);
    QXLocalization* l10n = makeDefault(tree);
    // Number 5 is registered but its folder is not created, while number 1 is not registered.
    // Support needs both the registration and the folder, so the two fail for different reasons.
    l10n->addSupportedLocalizedLanguage(static_cast<QXLocalization::Language>(5), "fr_FR");
    EXPECT_TRUE(l10n->isSupportLocalizedLanguage(QXLocalization::kLanguageChinese));
    EXPECT_TRUE(l10n->isSupportLocalizedLanguage(QXLocalization::kLanguageEnglish));
    EXPECT_FALSE(l10n->isSupportLocalizedLanguage(static_cast<QXLocalization::Language>(5))) << "no folder";
    EXPECT_FALSE(l10n->isSupportLocalizedLanguage(static_cast<QXLocalization::Language>(1))) << "not registered";

    // Starts with the other language, so the English value checked below can only have come from
    // the call. After the failed search only the return value is checked.
    QXLocalization::Language found = QXLocalization::kLanguageChinese;
    EXPECT_TRUE(l10n->languageForFolder("en_US", found));
    EXPECT_EQ(found, QXLocalization::kLanguageEnglish);
    EXPECT_FALSE(l10n->languageForFolder("de_DE", found));

    // Re-registering replaces the folder.
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageEnglish, "zh_CN");
    // Both languages now point to zh_CN, so the Chinese title under English shows that the second
    // registration replaced en_US.
    l10n->setSelectedLanguage(QXLocalization::kLanguageEnglish);
    EXPECT_EQ(QXLocalizedString("title"), "标题");
}

TEST(Localization, FailurePaths) {
    {
        // An unregistered language reads the root folder itself.
        TempTree tree;
        // The table lies directly in the root, with no language folder, and number 9 is never
        // registered on this instance.
        tree.write("Localizable.strings", R"([{"key":"title","value":"root"}])");
        QXLocalization* l10n = QXCreateDefaultLocalization(tree.root());
        l10n->setSelectedLanguage(static_cast<QXLocalization::Language>(9));
        EXPECT_EQ(QXLocalizedString("title"), "root");
    }
    {
        // A missing language folder changes nothing: defaults answer, and the
        // tables of the earlier language (already emptied by the change) stay empty.
        TempTree tree;
        writeLanguages(tree);
        QXLocalization* l10n = makeDefault(tree);
        l10n->addSupportedLocalizedLanguage(static_cast<QXLocalization::Language>(5), "fr_FR");
        l10n->setSelectedLanguage(static_cast<QXLocalization::Language>(5));
        EXPECT_EQ(QXLocalizedStringWithDefaultValue("title", "dflt"), "dflt");
        // The lookup did try to load, but a missing folder does not count as a load.
        EXPECT_EQ(l10n->loadCount(), 0);
        // Calling load directly must end the same way as the load started by a lookup: no error
        // and no tables.
        l10n->load();
        EXPECT_TRUE(l10n->stringTables().empty());
    }
    {
        // A language without string tables is read again on every lookup.
        TempTree tree;
        // The folder exists but is empty, which differs from the missing folder above: here each
        // attempt counts as a load.
        tree.mkdir("zh_CN");
        QXLocalization* l10n = makeDefault(tree);
        EXPECT_EQ(QXLocalizedString("title"), "");
        EXPECT_EQ(QXLocalizedString("title"), "");
        // Empty string tables look the same as tables not loaded yet, so each of the two lookups
        // starts a load and the count is 2, not 1.
        EXPECT_EQ(l10n->loadCount(), 2);
    }
    {
        // Broken JSON gives an empty table (default answers); a folder named
        // like a table and an unreadable table are skipped; the others load.
        TempTree tree;
        // The text breaks off where the value should begin. The default table then has no entries,
        // which must not stop Good.strings from loading.
        tree.write("zh_CN/Localizable.strings", "[{\"key\": \"title\", \"value\": ");
        tree.mkdir("zh_CN/Folder.strings");
        tree.write("zh_CN/Locked.strings", R"([{"key":"title","value":"locked"}])");
        tree.write("zh_CN/Good.strings", R"([{"key":"title","value":"good"}])");
        ::chmod((tree.root() + "/zh_CN/Locked.strings").c_str(), 0);
        QXLocalization* l10n = makeDefault(tree);
        EXPECT_EQ(QXLocalizedStringWithDefaultValue("title", "dflt"), "dflt");
        EXPECT_EQ(QXLocalizedStringFromTable("title", "Good"), "good");
        EXPECT_EQ(l10n->stringTables().count("Folder"), 0u);
        // The superuser can read a file whatever its mode, so the check on the locked table holds
        // only for an ordinary user.
        if (::geteuid() != 0) {
            EXPECT_EQ(l10n->stringTables().count("Locked"), 0u);
        }
    }
}

TEST(Localization, DefaultInstanceLifecycle) {
    // Both trees live until the end of the test, so the folder of the first instance still exists
    // when the second one takes over.
    TempTree first;
    first.write("zh_CN/Localizable.strings", R"([{"key":"title","value":"first"}])");
    TempTree second;
    second.write("zh_CN/Localizable.strings", R"([{"key":"title","value":"second"}])");
    QXLocalization* a = makeDefault(first);
    EXPECT_EQ(QXDefaultLocalization(), a);
    // Calling init on an instance that is already set up returns the same pointer, and the lookup
    // after it still finds the first tree's table.
    EXPECT_EQ(a->init(), a);
    EXPECT_EQ(QXLocalizedString("title"), "first");
    // Creating another instance replaces the default. From here the test uses only b, and lookups
    // must answer from the second tree with nothing kept from the first.
    QXLocalization* b = makeDefault(second);
    EXPECT_EQ(QXDefaultLocalization(), b);
    EXPECT_EQ(b->rootPath(), second.root());
    EXPECT_EQ(QXLocalizedString("title"), "second");
}

}  // namespace
