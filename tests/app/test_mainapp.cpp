/*
 * Exercises MainApp's start-up logic: which of the start, main and preset windows is shown, and
 * how patches reach the main window. Each test builds a MainApp from an Args value, which must
 * outlive it because the application keeps the argv pointers. Settings are cleared before every
 * test, so the show-start-window preference starts unset. Patches are written to temporary folders
 * with util::makePatchRecord, then opened through the command line, a QFileOpenEvent or the main
 * window's own open call.
 */
#include "Comment.h"
#include "MainApp.h"
#include "MainWindow.h"
#include "PatchComment.h"
#include "PatchDocument.h"
#include "PatchRecord.h"
#include "PatchScene.h"
#include "Preferences.h"
#include "PresetWindow.h"
#include "StartWindow.h"
#include "StartupResources.h"
#include "TestMain.h"

#include <QCheckBox>
#include <QFileOpenEvent>
#include <QFontInfo>
#include <QGraphicsItem>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

// Holds argv for the lifetime of an application object.
struct Args
{
    // Copies each argument into owned bytes and builds a null-terminated pointer array over them,
    // in the argc/argv shape a Qt application constructor takes.
    explicit Args(QStringList list)
    {
        for (const QString& a : list)
            storage.push_back(a.toLocal8Bit());
        // Pointers are gathered only after every string is stored, so the vector no longer grows
        // and no later push moves the arrays they point into.
        for (QByteArray& b : storage)
            pointers.push_back(b.data());
        // The closing null entry follows the C argv convention and is not counted in argc.
        pointers.push_back(nullptr);
        argc = int(storage.size());
    }
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    int argc = 0;
};

class TestMainApp : public QObject
{
    Q_OBJECT
private slots:
    // Every test starts from empty settings, so rows that leave the preference unset really see it
    // unset rather than a value left by an earlier test.
    void init() { QSettings().clear(); }

    void startModeRule_data();
    void startModeRule();
    void launchFollowsSetting_data();
    void launchFollowsSetting();
    void fileOpenEventKeepsVisibleWindow();
    void patchOpenedAtStartKeepsItsView_data();
    void patchOpenedAtStartKeepsItsView();
    void switchingRebuildsMenus();
    void commentsOpenedAtStartUseTheBundledFont();
    void startWindowCheckBox();
    void startWindowButtons();
};

// The argc column counts the program name, so 1 means no file argument. Only the no-argument case
// with the setting on gives mode 0; any file argument, or the setting off, gives mode 2, the value
// the check-box test compares with MainApp::ShowMainWindow.
void TestMainApp::startModeRule_data()
{
    QTest::addColumn<int>("argc");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<int>("mode");
    QTest::newRow("no argument, setting on") << 1 << true << 0;
    QTest::newRow("no argument, setting off") << 1 << false << 2;
    QTest::newRow("one file") << 2 << true << 2;
    QTest::newRow("two files") << 3 << true << 2;
    QTest::newRow("file and setting off") << 2 << false << 2;
}

void TestMainApp::startModeRule()
{
    QFETCH(int, argc);
    QFETCH(bool, setting);
    QFETCH(int, mode);
    QCOMPARE(MainApp::chooseStartMode(argc, setting), mode);
}

// An invalid QVariant means the preference is never written; that row shows the start window, the
// same as a stored true. A file argument hides it even with the setting on, and the named files
// need not exist.
void TestMainApp::launchFollowsSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("startShown");
    QTest::newRow("unset") << QVariant() << QStringList() << true;
    QTest::newRow("false") << QVariant(false) << QStringList() << false;
    QTest::newRow("true") << QVariant(true) << QStringList() << true;
    QTest::newRow("file argument") << QVariant(true) << QStringList{"/tmp/none.ktl"} << false;
    QTest::newRow("two file arguments")
        << QVariant() << QStringList{"/tmp/a.ktl", "/tmp/b.ktl"} << false;
}

void TestMainApp::launchFollowsSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, args);
    QFETCH(bool, startShown);
    // Writing nothing for an invalid value keeps the key absent, so the default path is tested
    // rather than a stored null.
    if (stored.isValid())
        QSettings().setValue(Preferences::ShowStartWindow, stored);

    Args argv(QStringList{"Knotlattice"} + args);
    MainApp app(argv.argc, argv.pointers.data());
    app.showWindow();
    // Exactly one of the start and main windows is visible after showWindow, and the preset window
    // stays hidden either way.
    QCOMPARE(app.startWindow()->isVisible(), startShown);
    QCOMPARE(app.mainWindow()->isVisible(), !startShown);
    QVERIFY(!app.presetWindow()->isVisible());
}

// A file opened through the platform open event while the preset window is up is loaded into the
// main window without bringing that window forward.
void TestMainApp::fileOpenEventKeepsVisibleWindow()
{
    Args argv(QStringList{"Knotlattice"});
    MainApp app(argv.argc, argv.pointers.data());
    app.showPresetWindow();
    QTemporaryDir folder;
    const QString path = folder.path() + "/desk.ktl";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    PatchInfo info;
    // An empty patch with default info; the last two arguments set the stored view centre, which
    // the view test below reads back.
    file.write(util::makePatchRecord({}, {}, info, 0, 0));
    file.close();

    QFileOpenEvent event(path);
    QCoreApplication::sendEvent(&app, &event);
    // Two tabs: the empty document the main window starts with, plus the opened patch, which
    // becomes current.
    QCOMPARE(app.mainWindow()->tabWidget()->count(), 2);
    QCOMPARE(app.mainWindow()->currentDocument()->patchInfo()->path, path);
    QVERIFY(app.presetWindow()->isVisible());
    QVERIFY(!app.mainWindow()->isVisible());
    QVERIFY(!app.startWindow()->isVisible());
}

void TestMainApp::patchOpenedAtStartKeepsItsView_data()
{
    QTest::addColumn<bool>("fromCommandLine"); // else by a file-open event right after start
    QTest::newRow("command line") << true;
    QTest::newRow("file-open event") << false;
}

// Both ways a patch can arrive during start-up must restore its stored zoom and centre instead of
// the defaults given to the first, empty document.
void TestMainApp::patchOpenedAtStartKeepsItsView()
{
    QFETCH(bool, fromCommandLine);
    QTemporaryDir folder;
    const QString path = folder.path() + "/view.ktl";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    PatchInfo info;
    // Level 3 is expected below as a view scale of 1.15 cubed, about 1.5209.
    info.zoomLevel = 3;
    file.write(util::makePatchRecord({}, {}, info, 2600, 1500));
    file.close();

    Args argv(fromCommandLine ? QStringList{"Knotlattice", path} : QStringList{"Knotlattice"});
    MainApp app(argv.argc, argv.pointers.data());
    if (fromCommandLine) {
        app.openArguments();
    } else {
        QFileOpenEvent event(path);
        QCoreApplication::sendEvent(&app, &event);
    }
    app.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    // Timers fire in the order they fall due: once this one has, the start-up timer that
    // centres the first document has run too.
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(50);
    // QSignalSpy::wait returns false if the timeout does not arrive within its own limit, failing
    // the test instead of hanging.
    QVERIFY(fired.wait());

    PatchDocument* doc = app.mainWindow()->currentDocument();
    QCOMPARE(doc->patchInfo()->path, path);
    QCOMPARE(doc->patchInfo()->zoomLevel, 3);
    // Compared with a tolerance because the scale is built by repeated floating-point
    // multiplication.
    QVERIFY(qAbs(doc->transform().m11() - 1.15 * 1.15 * 1.15) < 1e-9);
    const QPointF centre = doc->mapToScene(doc->viewport()->rect().center());
    // One pixel of slack covers rounding between integer viewport coordinates and scene
    // coordinates.
    QVERIFY2(qAbs(centre.x() - 2600) <= 1 && qAbs(centre.y() - 1500) <= 1,
             qPrintable(QString("centre %1, %2").arg(centre.x()).arg(centre.y())));
    // The first, empty document is centred on the middle of the canvas.
    PatchDocument* first = app.mainWindow()->documentAt(0);
    const QPointF middle = first->mapToScene(first->viewport()->rect().center());
    QVERIFY2(qAbs(middle.x() - 2000) <= 1 && qAbs(middle.y() - 2000) <= 1,
             qPrintable(QString("first %1, %2").arg(middle.x()).arg(middle.y())));
}

// A patch named on the command line opens as start-up runs; its comments must be laid out in
// the same font as those of a patch opened later.
void TestMainApp::commentsOpenedAtStartUseTheBundledFont()
{
    // Both files hold the same record, so any difference in comment width can come only from the
    // font in force when each was opened.
    QTemporaryDir folder;
    Comment note;
    note.id = 1;
    note.x = 2000;
    note.y = 2000;
    note.text = QStringLiteral("A line of instructions that is wide enough to measure");
    const QByteArray record = util::makePatchRecord({}, {&note}, PatchInfo(), 2000, 2000);
    const QString first = folder.path() + "/first.ktl";
    const QString later = folder.path() + "/later.ktl";
    QVERIFY(testsupport::writeFile(first, record));
    QVERIFY(testsupport::writeFile(later, record));

    Args argv(QStringList{"Knotlattice", first});
    MainApp app(argv.argc, argv.pointers.data());
    // What start-up does once the application object stands.
    registerFonts();
    applyApplicationFont();
    // The command-line patch is opened after the fonts are registered and applied; the later file
    // is opened the ordinary way for comparison.
    app.openArguments();
    app.mainWindow()->openFromPath(later);

    // Returns the bounding width of the first comment item in a tab's scene, or -1 if the scene
    // holds none, so a positive result also proves the comment was loaded.
    auto commentWidth = [&](int tab) {
        const PatchDocument* doc = app.mainWindow()->documentAt(tab);
        for (QGraphicsItem* item : doc->patchScene()->items()) {
            if (item->type() == PatchComment::Type)
                return item->boundingRect().width();
        }
        return -1.0;
    };
    // Three tabs: the initial empty document, the command-line patch at index 1 and the later
    // patch at index 2.
    QCOMPARE(app.mainWindow()->tabWidget()->count(), 3);
    QVERIFY(commentWidth(2) > 0);
    QCOMPARE(commentWidth(1), commentWidth(2));
    // Checks that, once the fonts are registered, a request for the first family is answered by
    // the second.
    QVERIFY(QFontInfo(QFont(QStringLiteral("Futura Std"), 14)).family() == QStringLiteral("Lato"));
}

// The switch action hides the main window, shows the preset window and empties the main menu bar;
// the preset window's own switch action brings the main window back.
void TestMainApp::switchingRebuildsMenus()
{
    Args argv(QStringList{"Knotlattice"});
    MainApp app(argv.argc, argv.pointers.data());
    app.mainWindow()->getAction(QStringLiteral("switch"))->trigger();
    QVERIFY(app.presetWindow()->isVisible());
    QVERIFY(!app.mainWindow()->isVisible());
    QVERIFY(app.mainWindow()->menuBar()->actions().isEmpty());

    app.presetWindow()->switchAction()->trigger();
    QVERIFY(app.mainWindow()->isVisible());
    QVERIFY(!app.presetWindow()->isVisible());
}

// The inner scope destroys the first MainApp before the second is built, since Qt allows only one
// application object at a time.
void TestMainApp::startWindowCheckBox()
{
    {
        Args argv(QStringList{"Knotlattice"});
        MainApp app(argv.argc, argv.pointers.data());
        QCheckBox* box = app.startWindow()->dontShowBox();
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Don't show this window at startup"));
        // Each toggle is written to settings at once and inverted: ticking stores false for
        // showing the start window, clearing stores true.
        box->setChecked(true);
        QCOMPARE(QSettings().value(Preferences::ShowStartWindow).toBool(), false);
        box->setChecked(false);
        QCOMPARE(QSettings().value(Preferences::ShowStartWindow).toBool(), true);
        box->setChecked(true);
    }
    // The next launch follows the stored value and shows the box ticked.
    Args argv(QStringList{"Knotlattice"});
    MainApp app(argv.argc, argv.pointers.data());
    // The box reads its state back from the stored false, and with no file argument the start mode
    // follows it to the main window.
    QVERIFY(app.startWindow()->dontShowBox()->isChecked());
    QCOMPARE(app.startMode(), int(MainApp::ShowMainWindow));
    // Building the application only reads the preference; the stored false stays in place.
    QCOMPARE(QSettings().value(Preferences::ShowStartWindow).toBool(), false);
}

// With settings cleared and no arguments, showWindow presents the start window; each button then
// replaces it with a single other window.
void TestMainApp::startWindowButtons()
{
    Args argv(QStringList{"Knotlattice"});
    MainApp app(argv.argc, argv.pointers.data());
    app.showWindow();
    QVERIFY(app.startWindow()->isVisible());
    QCOMPARE(app.startWindow()->windowTitle(), QStringLiteral("Presets"));
    QCOMPARE(app.startWindow()->presetsButton()->text(), QStringLiteral("Load Preset"));
    QCOMPARE(app.startWindow()->createButton()->text(), QStringLiteral("Create Patch"));

    QTest::mouseClick(app.startWindow()->presetsButton(), Qt::LeftButton);
    QVERIFY(app.presetWindow()->isVisible());
    QVERIFY(!app.startWindow()->isVisible());

    // showStartWindow brings the start window back so the second button is clicked from the same
    // state.
    app.showStartWindow();
    QTest::mouseClick(app.startWindow()->createButton(), Qt::LeftButton);
    QVERIFY(app.mainWindow()->isVisible());
    QVERIFY(!app.startWindow()->isVisible());
    QVERIFY(!app.presetWindow()->isVisible());
}

KL_TEST_MAIN_NOAPP(TestMainApp)

#include "test_mainapp.moc"
