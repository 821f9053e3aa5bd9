// The Recent Files submenu, the Tutorials and Examples menus, the about box and the patch
// information written to the Console.
#include "BlockDescription.h"
#include "BlockInstance.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PatchDocument.h"
#include "PatchRecord.h"
#include "Preferences.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

namespace {

// An empty patch record: enough for the file to open.
bool writePatch(const QString& path)
{
    // Exercises the main window's file-related menus against a TempProgramDir holding the blocks
    // fixtures and a temporary folder that init makes the default patch path. Each test prepares
    // settings and files, then builds a fresh MainWindow. It reads the menu bar back through
    // topMenu, subMenu, texts and tree, so the assertions see the menus as a user would. QSettings
    // is cleared in init, so the recent-file list starts absent unless a test stores one before
    // makeWindow. Modal boxes are answered through ModalDriver and console output is read through
    // MessageCapture.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    PatchInfo info;
    // The result is false if the file cannot be opened or the record writes zero bytes.
    return f.open(QIODevice::WriteOnly) && f.write(util::makePatchRecord({}, {}, info, 0, 0)) > 0;
}

// "Title: entry, entry" for each submenu of the menu; other actions as their text.
QStringList tree(QMenu* menu)
{
    // Only one level of submenu is flattened: a menu with action "x" and submenu "Basics" holding
    // "01" and "02" gives ["x", "Basics: 01, 02"], and a deeper submenu shows only as its own
    // title among the entries.
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->menu()) {
            out << a->text();
            continue;
        }
        QStringList names;
        for (QAction* entry : a->menu()->actions())
            names << entry->text();
        out << a->text() + ": " + names.join(QLatin1String(", "));
    }
    return out;
}

// The title must match exactly, mnemonic ampersand included, so callers pass "&File" rather than
// "File"; null when no menu has that title.
QMenu* topMenu(QMenuBar* bar, const QString& title)
{
    for (QAction* a : bar->actions()) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// Looks only at the menu's direct actions; null when no submenu has that title.
QMenu* subMenu(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// Every direct action's text, with submenus appearing as their titles.
QStringList texts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->text();
    return out;
}

} // namespace

// init and cleanup run around every test function, so each test gets its own program folder, patch
// folder and settings.
class TestFileMenus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recentFiles_data();
    void recentFiles();
    void recentEntryOpensItsFile();
    void menuTree_data();
    void menuTree();
    void menuEntryOpensWithoutPath_data();
    void menuEntryOpensWithoutPath();
    void missingFolderWarns();
    void aboutBox();
    void patchInfoInConsoleOrder();
    void patchInfoWithoutDocument();

private:
    void makeWindow();
    QStringList paths(const QStringList& names) const;

    // program holds the blocks fixtures, files is the default patch folder, and window is made per
    // test by makeWindow once files and settings are in place.
    std::unique_ptr<TempProgramDir> program;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<MainWindow> window;
};

void TestFileMenus::init()
{
    // Cleared first so recent files and paths from an earlier test cannot leak in.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    files = std::make_unique<QTemporaryDir>();
    // The default patch path points at files, so paths() names files inside the folder the window
    // treats as default.
    QSettings().setValue(Preferences::DefaultPatchPath, files->path());
}

void TestFileMenus::cleanup()
{
    // The window is released before the folders it was built over are removed.
    window.reset();
    files.reset();
    program.reset();
}

void TestFileMenus::makeWindow()
{
    // Construction builds the menus once, which the recentFiles rows count as the window's own
    // build.
    window = std::make_unique<MainWindow>();
}

QStringList TestFileMenus::paths(const QStringList& names) const
{
    QStringList out;
    // Names {"a", "b"} become "<files>/a.ktl" and "<files>/b.ktl" in the same order, so the result
    // compares directly with the recent list.
    for (const QString& n : names)
        out << files->path() + "/" + n + ".ktl";
    return out;
}

void TestFileMenus::recentFiles_data()
{
    QTest::addColumn<QStringList>("stored"); // empty: no key
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<int>("updates"); // further menu builds after the window's own
    QTest::addColumn<QStringList>("expected");

    // Opening f with a..e stored gives f,a,b,c,d,e, trimmed to five. With seven stored, the
    // window's own build shows six entries and each later build shows five.
    const QStringList five{"a", "b", "c", "d", "e"};
    QTest::newRow("empty list") << QStringList() << QStringList() << 1 << QStringList();
    QTest::newRow("first open") << QStringList() << QStringList{"a"} << 0 << QStringList{"a"};
    QTest::newRow("six after an open lose the sixth")
        << five << QStringList{"f"} << 0 << QStringList{"f", "a", "b", "c", "d"};
    QTest::newRow("seven stored: window's build")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QStringList() << 0
        << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("seven stored: one more build")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QStringList() << 1 << five;
    QTest::newRow("seven stored: two more builds")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QStringList() << 2 << five;
    // Reopening c in a,b,c gives c,a,b,c, which becomes c,a,b. In the full-list row, c,a,b,c,d,e
    // is trimmed to c,a,b,c,d and the second c then goes, leaving four.
    QTest::newRow("reopened entry to the front")
        << QStringList{"a", "b", "c"} << QStringList{"c"} << 0 << QStringList{"c", "a", "b"};
    // The trim runs before duplicates go, so a full list loses its oldest entry as well.
    QTest::newRow("reopened in a full list")
        << five << QStringList{"c"} << 0 << QStringList{"c", "a", "b", "d"};
    // Traced: a gives [a], b gives [b,a], a again gives [a,b], and c gives [c,a,b]; the extra
    // build leaves it as it is.
    QTest::newRow("several opens")
        << QStringList() << QStringList{"a", "b", "a", "c"} << 1 << QStringList{"c", "a", "b"};
}

void TestFileMenus::recentFiles()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, opened);
    QFETCH(int, updates);
    QFETCH(QStringList, expected);

    // All seven files exist whatever the row, so every open succeeds and no stored entry points at
    // a missing file.
    for (const QString& name : QStringList{"a", "b", "c", "d", "e", "f", "g"})
        QVERIFY(writePatch(paths({name}).first()));
    // An empty stored column leaves the key unset rather than storing an empty list.
    if (!stored.isEmpty())
        QSettings().setValue(Preferences::RecentFiles, paths(stored));
    makeWindow();
    for (const QString& name : opened) {
        // Each open takes the file's own tab, so a file opened again must be closed first.
        window->openFromPath(paths({name}).first());
        window->closeCurrentDocument();
    }
    // Extra createMenus calls show whether rebuilding the menus changes the list or the stored
    // setting.
    for (int i = 0; i < updates; ++i)
        window->createMenus();

    const QStringList want = paths(expected);
    QCOMPARE(window->recentFileList(), want);
    // An empty list must leave the settings key absent, not hold an empty value.
    if (want.isEmpty())
        QVERIFY(!QSettings().contains(Preferences::RecentFiles));
    else
        QCOMPARE(QSettings().value(Preferences::RecentFiles).toStringList(), want);

    QMenu* file = topMenu(window->menuBar(), "&File");
    QVERIFY(file);
    QMenu* recent = subMenu(file, "Recent Files");
    QVERIFY(recent);
    QCOMPARE(texts(recent), want);
    // Every recent entry carries the same status tip.
    for (QAction* a : recent->actions())
        QCOMPARE(a->statusTip(), QStringLiteral("Recent file"));
}

void TestFileMenus::recentEntryOpensItsFile()
{
    const QStringList both = paths({"drum", "bass"});
    for (const QString& p : both)
        QVERIFY(writePatch(p));
    QSettings().setValue(Preferences::RecentFiles, both);
    makeWindow();
    // Built twice: a repeated connection must not open the file twice.
    window->createMenus();
    QMenu* recent = subMenu(topMenu(window->menuBar(), "&File"), "Recent Files");
    QVERIFY(recent);
    // Entry 1 is the second stored path, bass. It must open in a second tab beside the window's
    // starting document and move to the front of the list.
    recent->actions().at(1)->trigger();
    QCOMPARE(window->tabWidget()->count(), 2);
    QCOMPARE(window->currentDocument()->patchInfo()->path, both.at(1));
    QCOMPARE(window->recentFileList(), (QStringList{both.at(1), both.at(0)}));
}

void TestFileMenus::menuTree_data()
{
    QTest::addColumn<QStringList>("made"); // under the tutorials folder
    QTest::addColumn<QStringList>("expected");

    // Entry text is the file name up to its first dot: "01.first.ktl" shows as "01".
    QTest::newRow("subfolder") << QStringList{"Basics/01.first.ktl"} << QStringList{"Basics: 01"};
    // Only a lower-case .ktl suffix counts, so a.ktl.bak, c.KTL and notes.txt are left out.
    QTest::newRow("other suffixes skipped")
        << QStringList{"Basics/a.ktl.bak", "Basics/b.ktl", "Basics/c.KTL", "Basics/notes.txt"}
        << QStringList{"Basics: b"};
    // Files directly in the folder go under a submenu named after the folder itself.
    QTest::newRow("files at the top") << QStringList{"top.ktl"} << QStringList{"tutorials: top"};
    // Entries appear sorted by name, whatever order the files were made in.
    QTest::newRow("numbered order")
        << QStringList{"Lessons/4 Four.ktl", "Lessons/2 Two.ktl",  "Lessons/6 Six.ktl",
                       "Lessons/1 One.ktl",  "Lessons/5 Five.ktl", "Lessons/3 Three.ktl"}
        << QStringList{"Lessons: 1 One, 2 Two, 3 Three, 4 Four, 5 Five, 6 Six"};
    // Submenus with the same title are merged only when they come next to each other.
    QTest::newRow("same name, consecutive: merged")
        << QStringList{"one/Drums/a.ktl", "two/Drums/b.ktl"} << QStringList{"Drums: a, b"};
    QTest::newRow("same name, interrupted: split")
        << QStringList{"one/Drums/a.ktl", "one/Keys/k.ktl", "two/Drums/b.ktl"}
        << QStringList{"Drums: a", "Keys: k", "Drums: b"};
    // A folder's own files come before the submenus of its subfolders.
    QTest::newRow("a folder's files stay together")
        << QStringList{"A/a.ktl", "A/c.ktl", "A/b/y.ktl"} << QStringList{"A: a, c", "b: y"};
    QTest::newRow("empty folder") << QStringList() << QStringList();
}

void TestFileMenus::menuTree()
{
    QFETCH(QStringList, made);
    QFETCH(QStringList, expected);
    for (const QString& name : made)
        QVERIFY(program->writeFile("tutorials/" + name, "x"));
    makeWindow();
    QMenu menu;
    // Both this call and the window's own menu resolve "/tutorials" to the tutorials folder of the
    // program directory.
    window->createMenuTree("/tutorials", &menu);
    QCOMPARE(tree(&menu), expected);
    // The window's own Tutorials menu was built the same way.
    QCOMPARE(tree(topMenu(window->menuBar(), "&Tutorials")), expected);
}

void TestFileMenus::menuEntryOpensWithoutPath_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("folder");
    // Each row names the top-level menu and the program folder it is built from.
    QTest::newRow("tutorial") << "&Tutorials"
                              << "tutorials";
    QTest::newRow("example") << "&Examples"
                             << "examples";
}

// A shipped patch is every user's starting point: what its menu opens has no file, so a Save
// asks where and the shipped file stays as it was, and Recent Files does not offer its path.
void TestFileMenus::menuEntryOpensWithoutPath()
{
    QFETCH(QString, menu);
    QFETCH(QString, folder);
    // The patch is written before the window is made, so the menu built at construction lists it.
    const QString path = program->path(folder + "/Basics/01.first.ktl");
    QVERIFY(writePatch(path));
    QFile shipped(path);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // The shipped bytes are kept to check that the Save attempt leaves the file unchanged.
    const QByteArray bytes = shipped.readAll();
    shipped.close();
    makeWindow();
    QMenu* basics = subMenu(topMenu(window->menuBar(), menu), "Basics");
    QVERIFY(basics);
    // Exactly one entry, so first() is the patch just written.
    QCOMPARE(basics->actions().size(), 1);
    basics->actions().first()->trigger();
    QCOMPARE(window->tabWidget()->count(), 2);
    PatchDocument* doc = window->currentDocument();
    // The document takes its name from the file but keeps no path, which also keeps it out of
    // Recent Files and out of settings.
    QCOMPARE(doc->patchInfo()->name, QStringLiteral("01"));
    QCOMPARE(doc->patchInfo()->path, QString());
    QCOMPARE(window->recentFileList(), QStringList());
    QVERIFY(!QSettings().contains(Preferences::RecentFiles));

    doc->zoomIn();
    ModalDriver driver;
    // The file dialog that Save opens is cancelled, so nothing is written anywhere and the recent
    // list stays empty.
    driver.rejectDialog();
    window->getAction("save_patch")->trigger();
    QCOMPARE(driver.pending(), 0); // Save asked where
    QVERIFY(driver.unexpected().isEmpty());
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QCOMPARE(shipped.readAll(), bytes);
    QCOMPARE(window->recentFileList(), QStringList());
}

void TestFileMenus::missingFolderWarns()
{
    // Only the tutorials folder is removed; no warning about examples is expected.
    QVERIFY(QDir(program->path("tutorials")).removeRecursively());
    MessageCapture capture;
    makeWindow();
    // The warning comes while the window is built, and its Tutorials menu is left with no entries.
    QVERIFY(capture.warnings().contains("/tutorials folder does not exist"));
    QVERIFY(!capture.contains(QtWarningMsg, "/examples"));
    QVERIFY(topMenu(window->menuBar(), "&Tutorials")->actions().isEmpty());

    // Cleared so the direct call below can be checked to warn exactly once.
    capture.clear();
    QMenu menu;
    window->createMenuTree("/tutorials", &menu);
    QCOMPARE(capture.warnings(), QStringList{"/tutorials folder does not exist"});
    QVERIFY(menu.actions().isEmpty());
}

void TestFileMenus::aboutBox()
{
    makeWindow();
    QString title;
    QString text;
    ModalDriver driver;
    // The answer reads the box while it is open, then accepts it so trigger returns.
    driver.answer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    window->getAction("about")->trigger();
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(title, QStringLiteral("About Knotlattice"));
    // The about text must carry the version, the publisher and the contact address; the full text
    // is printed on failure.
    QVERIFY2(text.contains("Beta v1.0.0"), qPrintable(text));
    QVERIFY2(text.contains("Velmora Ltd"), qPrintable(text));
    QVERIFY2(text.contains("hello@knotlattice.org"), qPrintable(text));
}

void TestFileMenus::patchInfoInConsoleOrder()
{
    makeWindow();
    PatchDocument* doc = window->currentDocument();
    // Two blocks of different kinds, so both descriptions appear in the output.
    doc->addBlockHandler("Sine", 100, 120);
    doc->addBlockHandler("Gain", 300, 150);
    PatchInfo* info = doc->patchInfo();
    info->name = "drum";
    // Fixed values, so each field's line can be predicted exactly.
    info->date = 1700000000;
    info->saved = 3;
    info->lang = 31;
    info->nodeId = 9;
    info->includeBlocks = false;
    // One zoom step, which the output reports as zoom level 1.
    doc->zoomIn();
    const InstanceList blocks = doc->blockInstances();
    QCOMPARE(blocks.size(), 2);

    QStringList expected;
    // Each block's fields are listed in the document's order, with its "Instance:" heading last.
    // The document's fields follow and end with "Document:". The captured debug lines must match
    // this line for line.
    for (const BlockInstance* b : blocks) {
        expected << QStringLiteral("\tX: %1").arg(b->x) << QStringLiteral("\tY: %1").arg(b->y)
                 << "\t Hash: " + b->description->hash << "\t Name: " + b->description->name
                 << QStringLiteral("\t Node Id: %1").arg(b->nodeId)
                 << QStringLiteral("\t Id: %1").arg(b->id) << "Instance:";
    }
    // The creation date is formatted from the same seconds with Qt::TextDate, so the expectation
    // follows the local time zone just as the output does.
    expected << "\t Custom blocks included: false"
             << "\t Creator language: 31"
             << "\t Zoom Level: 1"
             << "\t Saved: 3"
             << "\t Creation date: " +
                    QDateTime::fromSecsSinceEpoch(1700000000).toString(Qt::TextDate)
             << "\t Node Id: 9"
             << "\t Name: drum"
             << "Document:";

    MessageCapture capture;
    window->getAction("patch_info")->trigger();
    QCOMPARE(capture.texts(QtDebugMsg), expected);
    // No message of any other kind may be written besides these debug lines.
    QCOMPARE(capture.messages().size(), expected.size());
    // The instances in the document's order, and both kinds of block present.
    QCOMPARE(blocks.at(0)->x, 100);
    QVERIFY(expected.contains("\t Name: Sine") && expected.contains("\t Name: Gain"));
}

void TestFileMenus::patchInfoWithoutDocument()
{
    makeWindow();
    window->closeCurrentDocument();
    QVERIFY(!window->currentDocument());
    // With no tab left the action is disabled, and calling patchInfo directly still writes
    // nothing.
    QVERIFY(!window->getAction("patch_info")->isEnabled());
    MessageCapture capture;
    window->patchInfo();
    QVERIFY(capture.messages().isEmpty());
}

KL_TEST_MAIN(TestFileMenus)

#include "test_filemenus.moc"
