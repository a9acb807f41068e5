/*
 * Exercises string lookup from the parsing of .strings tables up to the translation of whole
 * windows, menus and pop-ups. The fixture installs its own main bundle and default locale, which
 * are shared by the whole process, so ls() and localize() calls without a bundle read known
 * tables, and puts the old values back afterwards. Lookups split a trailing token off the key, try
 * a window prefix where there is one, and fall back to the text itself. The tree tests build
 * widgets with English texts, run localize() and compare the results, including those of a second
 * run.
 */
#include "Localization.h"
#include "Bundle.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

QString str(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The macro has to expand to a string literal, because the path is joined to it at compile time.
const QString kFixtures = QStringLiteral(BRIMLET_TEST_DATA "/Localization");

// The application's bundle is the fixture table, in English, for each test.
class Localization : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedMain = Bundle::mainBundle();
        // A default-constructed QLocale is the current default, so it must be taken before
        // setDefault replaces it.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Bundle::setMainBundle(app);
    }
    void TearDown() override {
        Bundle::setMainBundle(m_savedMain);
        QLocale::setDefault(m_savedLocale);
    }

    const Bundle app{kFixtures + QStringLiteral("/App")};
    const Bundle plugin{kFixtures + QStringLiteral("/Plugin")};

private:
    Bundle m_savedMain;
    QLocale m_savedLocale;
};

} // namespace

TEST_F(Localization, TextLookups) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // "Name:" and "Name:…" show that one token is removed per lookup. "Name:…" is looked up as
    // "Name:" and finds "Full Name:", while "Name:" is looked up as "Name", finds nothing and
    // comes back unchanged.
    const Case cases[] = {
        {"Export…", "Export Episodes…"}, // the ellipsis is split off and put back
        {"Export...", "Export..."},      // full stops are part of the key
        {"Export", "Export Episodes"},
        {"Title:", "Plain:"},
        {"Name:…", "Full Name:…"}, // only the ellipsis goes: the key keeps its colon
        {"Name:", "Name:"},
        {"Not in the table…", "Not in the table…"},
        {"Quote \"it\"", "Line\nbreak\té\\"},
        {"unquoted_key", "unquoted.value"},
        {"Same", "Same"},
        {"…", "…"},
        {"", ""},
    };
    // ls() reads the main bundle, which SetUp set to app, so it must agree with the call that
    // names app explicitly.
    for (const auto& c : cases) {
        EXPECT_EQ(ls(str(c.text)), str(c.expected)) << c.text;
        EXPECT_EQ(localizedString(str(c.text), app), str(c.expected)) << c.text;
    }
    // A plug-in's texts come from its own table only.
    EXPECT_EQ(localizedString(QStringLiteral("Done"), plugin), QStringLiteral("Plug-in Done"));
    // The application's table translates "Export", yet the plug-in lookup returns the text as
    // given: a miss does not fall through to the main bundle.
    EXPECT_EQ(localizedString(str("Export…"), plugin), str("Export…"));
    // A bundle without a path and one whose directory does not exist both act as an empty table,
    // so the text comes back.
    EXPECT_EQ(localizedString(QStringLiteral("Done"), Bundle()), QStringLiteral("Done"));
    EXPECT_EQ(localizedString(QStringLiteral("Done"), Bundle(QStringLiteral("/nonexistent"))),
              QStringLiteral("Done"));
}

TEST_F(Localization, TokenRuleAndWindowPrefixedLookup) {
    struct TokenCase {
        const char* key;
        const char* shortened;
        const char* token; // nullptr: none
    };
    const TokenCase tokens[] = {
        {"Export…", "Export", "…"}, {"Name:", "Name", ":"},    {"Name:…", "Name:", "…"},
        {"Name…:", "Name…", ":"},   {"Name", "Name", nullptr},
    };
    // The function shortens the key in place and returns what it cut off, so both sides are
    // checked. An empty and a null QString compare equal, which is why the absence of a token
    // needs its own isNull() check.
    for (const auto& c : tokens) {
        QString key = str(c.key);
        const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
        EXPECT_EQ(key, str(c.shortened));
        EXPECT_EQ(token, c.token ? str(c.token) : QString());
        EXPECT_EQ(token.isNull(), c.token == nullptr);
    }
    EXPECT_TRUE(Bundle::preflightTokenOfLocalizationKey(nullptr).isNull());

    struct PrefixCase {
        const char* key;
        const char* prefix;
        const char* token;
        const char* expected;
    };
    // The lookup tries prefix, underscore and key first, then the bare key, and appends the token
    // to whatever it found. "Done" under "Preferences" gives "Close Preferences", under "Other
    // Window" it drops to "Finish", and "Missing" with ":" ends as "Missing:".
    const PrefixCase prefixed[] = {
        {"Done", "Preferences", "", "Close Preferences"},
        {"Done", "Preferences", "…", "Close Preferences…"},
        {"Done", "Other Window", "", "Finish"},
        {"Done", "", "", "Finish"},    // no prefix: never "_Done"
        {"Save", "Echo", "", "Store"}, // a translation spelled like its key is a miss
        {"Missing", "Preferences", ":", "Missing:"},
    };
    for (const auto& c : prefixed)
        EXPECT_EQ(app.localizedStringForKey(str(c.key), str(c.prefix), str(c.token)), str(c.expected))
            << c.key;
}

TEST_F(Localization, LanguageFollowsTheLocale) {
    // The same bundle object has already served English by its fixture's locale, so the language
    // has to be taken from the default locale at lookup time and not fixed when the bundle is
    // made.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ls(str("Export…")), str("Exportieren…")); // the German table is UTF-16
    // English would give "Store" here. A key that the German table does not translate stays as it
    // is and is not sought in the English one; the French case below differs because the whole
    // table is absent.
    EXPECT_EQ(ls(QStringLiteral("Save")), QStringLiteral("Save"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); // no French table: English
    EXPECT_EQ(ls(QStringLiteral("Save")), QStringLiteral("Store"));
}

TEST(StringsFile, ReadsWhatItCanOfMalformedTables) {
    struct Case {
        const char* text;
        QList<QPair<QString, QString>> entries;
    };
    const auto e = [](const char* k, const char* v) { return qMakePair(str(k), str(v)); };
    const Case cases[] = {
        {"\"a\" = \"1\"; garbage here; \"b\" = \"2\";", {e("a", "1"), e("b", "2")}},
        {"\"a\" = \"1\"\n\"b\" = \"2\";", {e("a", "1"), e("b", "2")}}, // a missing ";"
        {"\"a\" = \"1\"; \"b\" = \"never closed", {e("a", "1")}},
        {"\"a\" = \"1\"; /* never closed \"b\" = \"2\";", {e("a", "1")}},
        {"\"a\" = ; \"b\" = \"2\";", {e("b", "2")}},
        {"\"a\" \"x\"; \"b\" = \"2\";", {e("b", "2")}},
        {"\"a\" = \"1\"; \"a\" = \"2\";", {e("a", "2")}},
        {"\"octal\\101\" = \"\\U00E9\\u20AC\\q\";", {e("octalA", "é€q")}},
        {"\"a\" = \"1\"; \"trailing\\", {e("a", "1")}},
        {"= = ;;; \"\" = \"\";", {e("", "")}},
    };
    for (const auto& c : cases) {
        Bundle::StringTable expected;
        for (const auto& [key, value] : c.entries)
            expected.insert(key, value);
        EXPECT_EQ(Bundle::parseStringsFile(QByteArray(c.text)), expected) << c.text;
    }

    const QString text = QStringLiteral("\"k\" = \"v\";");
    Bundle::StringTable one{{QStringLiteral("k"), QStringLiteral("v")}};
    EXPECT_EQ(Bundle::parseStringsFile("\xEF\xBB\xBF" + text.toUtf8()), one);
    // QStringEncoder writes no byte-order mark unless asked to, so the parser has to recognise the
    // encoding from the bytes themselves.
    QStringEncoder be(QStringConverter::Utf16BE);
    EXPECT_EQ(Bundle::parseStringsFile(QByteArray(be(text))), one); // UTF-16 without a byte-order mark

    // Every cut of a real table, and noise, reads without harm.
    QFile fixture(kFixtures + QStringLiteral("/App/en.lproj/Localizable.strings"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray table = fixture.readAll();
    // Proves that the fixture holds a real table before it is cut up; an empty file would make the
    // loop below pass without testing anything.
    EXPECT_EQ(Bundle::parseStringsFile(table).value(QStringLiteral("Done")), QStringLiteral("Finish"));
    // Runs from the empty table to the complete one, so cuts also fall inside quoted strings,
    // escapes and multi-byte characters. The results are ignored: only a crash or a hang can fail
    // here.
    for (qsizetype cut = 0; cut <= table.size(); ++cut)
        Bundle::parseStringsFile(table.left(cut));
    // A fixed seed makes each run produce the same noise, so a failure can be repeated.
    std::mt19937 random(7);
    static constexpr char kAlphabet[] = "\"=;/*\\\n aZ\x00\xff"; // its own NUL included once
    for (int round = 0; round < 200; ++round) {
        QByteArray noise(int(random() % 300), '\0');
        // The alphabet has 12 characters, with its written NUL among them, and sizeof gives 13
        // because of the terminator. Subtracting one keeps the index within 0 to 11.
        for (char& byte : noise)
            byte = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
        Bundle::parseStringsFile(noise);
    }
}

TEST_F(Localization, WindowTreeIsLocalisedOnce) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Preferences"));
    // Adding a widget to a layout installed on the window makes it a child of that window, which
    // is how the parentless widgets below become part of the tree.
    auto* layout = new QVBoxLayout(&window);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setToolTip(QStringLiteral("Refresh all feeds"));
    auto* label = new QLabel(QStringLiteral("Title:"));
    auto* field = new QLineEdit(str("Export…"));
    field->setPlaceholderText(QStringLiteral("Done"));
    auto* box = new QGroupBox(QStringLiteral("Group"));
    auto* save = new QCheckBox(QStringLiteral("Save"), box);
    auto* empty = new QLabel();
    for (QWidget* w :
         {static_cast<QWidget*>(done), static_cast<QWidget*>(label), static_cast<QWidget*>(field),
          static_cast<QWidget*>(box), static_cast<QWidget*>(empty)})
        layout->addWidget(w);

    // The title itself turns into "Settings" in this pass, so the prefix for the children must
    // come from the English title. With the translated one the lookup would be for "Settings_Done"
    // and miss.
    localize(&window);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(unlocalizedWindowTitle(&window), QStringLiteral("Preferences"));
    EXPECT_EQ(done->text(), QStringLiteral("Close Preferences")); // "Preferences_Done" first
    EXPECT_EQ(done->toolTip(), QStringLiteral("Reload every feed"));
    EXPECT_EQ(label->text(), QStringLiteral("Plain:"));
    EXPECT_EQ(field->text(), str("Export Episodes…"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Done")); // placeholders are not translated
    EXPECT_EQ(box->title(), QStringLiteral("Boxed"));
    // The check box sits inside the group box, so the pass has to descend below the window's
    // direct children.
    EXPECT_EQ(save->text(), QStringLiteral("Store"));
    EXPECT_EQ(empty->text(), QString());

    // A second pass leaves every object alone, and does not reach a widget added since.
    done->setText(QStringLiteral("Done"));
    auto* later = new QPushButton(QStringLiteral("Done"));
    layout->addWidget(later);
    localize(&window);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(later->text(), QStringLiteral("Done"));
    // Localised by itself, it still takes the window's English title as its prefix.
    localize(later);
    EXPECT_EQ(later->text(), QStringLiteral("Close Preferences"));
}

TEST_F(Localization, WindowWithoutATitle) {
    QWidget untitled;
    auto* done = new QPushButton(QStringLiteral("Done"), &untitled);
    // With neither a title nor an autosave name there is no prefix, so the plain "Done" entry
    // applies.
    localize(&untitled);
    EXPECT_EQ(done->text(), QStringLiteral("Finish"));
    EXPECT_EQ(untitled.windowTitle(), QString());

    // A window without a title uses its frame autosave name.
    QWidget named;
    named.setProperty("frameAutosaveName", QStringLiteral("Preferences"));
    auto* namedDone = new QPushButton(QStringLiteral("Done"), &named);
    localize(&named);
    EXPECT_EQ(namedDone->text(), QStringLiteral("Close Preferences"));
    // The autosave name serves as more than a prefix: its translation also becomes the title of
    // the untitled window.
    EXPECT_EQ(named.windowTitle(), QStringLiteral("Settings"));
}

TEST_F(Localization, MenusAndItemsOnceWithoutPrefix) {
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Preferences"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    QAction* open = file->addAction(str("Open…"));
    QAction* separator = file->addSeparator();
    // A separator can carry text too. "Done" has a translation, so its staying unchanged below
    // shows that separators are skipped.
    separator->setText(QStringLiteral("Done"));
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    // A submenu's title is also the text of its action in the parent menu, so a walk over both
    // menus and actions meets it twice.
    QMenu* exportMenu = file->addMenu(QStringLiteral("Export"));
    QAction* done = exportMenu->addAction(QStringLiteral("Done"));

    localize(&window);

    EXPECT_EQ(file->title(), QStringLiteral("Archive"));
    EXPECT_EQ(open->text(), str("Open File…"));
    EXPECT_EQ(separator->text(), QStringLiteral("Done"));
    EXPECT_EQ(quit->text(), QStringLiteral("Leave"));
    EXPECT_EQ(exportMenu->title(), QStringLiteral("Export Episodes")); // translated once, not twice
    EXPECT_EQ(done->text(), QStringLiteral("Finish"));                 // menus take no window prefix

    // Puts the English key back, so that a repeated translation would show as "Leave". The two
    // calls reach the action from the menu bar and directly, and neither may touch it again.
    quit->setText(QStringLiteral("Quit"));
    localize(window.menuBar());
    localize(quit);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));

    // A menu localised on its own: its title and items, once.
    QMenu standalone(QStringLiteral("Export"));
    QAction* item = standalone.addAction(QStringLiteral("Save"));
    localize(&standalone);
    localize(&standalone);
    EXPECT_EQ(standalone.title(), QStringLiteral("Export Episodes"));
    EXPECT_EQ(item->text(), QStringLiteral("Store"));
}

TEST_F(Localization, PopUpsAndToolButtons) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Preferences"));
    auto* popUp = new QComboBox(&window);
    popUp->addItems({str("Export…"), QStringLiteral("Done")});
    auto* action = new QAction(str("Open…"), &window);
    auto* tool = new QToolButton(&window);
    // The button takes its text from its default action and follows later changes to it, so both
    // must show the same translation after the pass.
    tool->setDefaultAction(action);
    auto* pullDown = new QPushButton(QStringLiteral("Save"), &window);
    auto* menu = new QMenu(&window);
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    // This menu hangs on a button and is not in a menu bar, yet its items must be translated as
    // well.
    pullDown->setMenu(menu);

    localize(&window);

    EXPECT_EQ(popUp->itemText(0), str("Export Episodes…"));
    EXPECT_EQ(popUp->itemText(1), QStringLiteral("Finish")); // an item, so no window prefix
    EXPECT_EQ(action->text(), str("Open File…"));
    EXPECT_EQ(tool->text(), str("Open File…"));
    EXPECT_EQ(pullDown->text(), QStringLiteral("Store"));
    EXPECT_EQ(quit->text(), QStringLiteral("Leave"));
}

TEST_F(Localization, PlugInViewTakesTooltipsFromTheApplication) {
    QWidget view;
    auto* done = new QPushButton(QStringLiteral("Done"), &view);
    done->setToolTip(QStringLiteral("Plug-in tooltip"));
    auto* enable = new QCheckBox(QStringLiteral("Enable"), &view);
    // Text and tooltip are the same word on purpose. The plug-in's table translates it and the
    // application's does not, so the different results show which table each was looked up in.
    enable->setToolTip(QStringLiteral("Enable"));

    localize(&view, plugin);

    EXPECT_EQ(done->text(), QStringLiteral("Plug-in Done"));
    EXPECT_EQ(done->toolTip(), QStringLiteral("Tooltip from the application"));
    EXPECT_EQ(enable->text(), QStringLiteral("Switch On"));
    EXPECT_EQ(enable->toolTip(), QStringLiteral("Enable")); // not in the application's table
}

TEST_F(Localization, PrintWritesTableLines) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Preferences"));
    new QPushButton(str("Export…"), &window);
    auto* quoted = new QLabel(QStringLiteral("Say \"hi\""), &window);
    quoted->setToolTip(QStringLiteral("Refresh all feeds"));
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("File"));
    file->addAction(str("Open…"));
    file->addSeparator();
    file->addMenu(QStringLiteral("Export"))->addAction(QStringLiteral("Done"));

    // Capture has to start before the calls, since in this mode the table lines go to standard
    // output.
    testing::internal::CaptureStdout();
    localize(&window, Bundle(), true);
    localize(&bar, Bundle(), true);
    const std::string printed = testing::internal::GetCapturedStdout();

    // The keys are written without their trailing ellipsis, as lookups expect them: "Export…"
    // gives "Preferences_Export". Quotes are escaped so that the lines can be parsed again. The
    // tooltip and the separator leave no line, the menu bar appears as a menu with an empty title,
    // and the submenu gets a section of its own instead of a line under "File".
    EXPECT_EQ(QString::fromStdString(printed),
              QStringLiteral("\n/* Window: Preferences */\n"
                             "\"Preferences\" = \"Preferences\";\n"
                             "\"Preferences_Export\" = \"Export\";\n"
                             "\"Preferences_Say \\\"hi\\\"\" = \"Say \\\"hi\\\"\";\n"
                             "\n/* NSMenu:  */\n\"\" = \"\";\n"
                             "\n/* NSMenu: File */\n\"File\" = \"File\";\n"
                             "\"Open\" = \"Open\";\n"
                             "\n/* NSMenu: Export */\n\"Export\" = \"Export\";\n"
                             "\"Done\" = \"Done\";\n"));
}

TEST_F(Localization, LookupsFromManyThreads) {
    // Nothing is looked up in this bundle beforehand, so the first read of its table happens while
    // the threads compete for it.
    const Bundle fresh(kFixtures + QStringLiteral("/./Plugin")); // a path no other test reads
    // The threads only count mismatches; the expectation itself runs on the test's thread after
    // they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // ls() also reads the main bundle and the default locale, so neither may be
                // changed while the threads run. SetUp comes before them and TearDown after the
                // joins.
                if (localizedString(QStringLiteral("Enable"), fresh) != QStringLiteral("Switch On") ||
                    ls(str("Export…")) != str("Export Episodes…"))
                    ++wrong;
            }
        });
    // The threads hold references to locals of this test, and destroying a std::thread that has
    // not been joined ends the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
