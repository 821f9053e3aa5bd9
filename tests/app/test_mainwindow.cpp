/*
 * Checks MainWindow's actions, menus, docks, tabs, window geometry and editing commands. init
 * clears settings and copies the fixture blocks into a temporary program folder, and only then
 * constructs the window, so the block manager finds the fixtures at construction; cleanup destroys
 * the window before the folder. Most tests drive a PatchDocument through handlers such as
 * addBlockHandler, then read the outcome from action states, tab texts, docks or the undo stack.
 * Geometry tests store rectangles under Preferences::WindowGeometry and construct a fresh window
 * to see how it restores them.
 */
#include "BlockManager.h"
#include "Browser.h"
#include "Console.h"
#include "Emulator.h"
#include "Help.h"
#include "Inspector.h"
#include "MainWindow.h"
#include "PatchCable.h"
#include "PatchDocument.h"
#include "PatchScene.h"
#include "Preferences.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QUndoStack>
#include <QWindow>
#include <memory>

// A main window over a program folder holding three fixture blocks.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void actionTable_data();
    void actionTable();
    void actionLookupAndReplace();
    void menusAndToolBars();
    void docks();
    void tabTitles();
    void undoRedoFollowStackIndex();
    void changeMarkGoesToSendingTab();
    void selectionDrivesInspectorHelpAndActions();
    void windowLayoutRoundTrip();
    void unreadableGeometry_data();
    void unreadableGeometry();
    void partlyOffScreenComesBack_data();
    void partlyOffScreenComesBack();
    void resetWindowsRedocks();
    void logWritesConsoleNewestFirst();
    void variableEditIsOneUndoStep();
    void deleteShortcutFollowsFocus_data();
    void deleteShortcutFollowsFocus();
    void deleteIsOfferedForCables();

private:
    // Temporary program folder, held here so it outlives the window built over it.
    std::unique_ptr<TempProgramDir> program;
    // Rebuilt for each test, and within some tests, so that construction reads settings afresh.
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::init()
{
    // Settings are cleared first so the window built below uses defaults, not geometry or state
    // saved by an earlier test.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    // The blocks must be in place before the window is built, because the constructor already
    // loads them: the docks test finds Sine without any reload.
    QVERIFY(program->copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    window = std::make_unique<MainWindow>();
}

void TestMainWindow::cleanup()
{
    // The window goes first so the folder it was built over still exists while it is torn down.
    window.reset();
    program.reset();
}

// One row per named action. The enabled column reflects a fresh window with one empty document:
// undo and redo have no history, delete and copy have no selection, and everything else, paste
// included, is on.
void TestMainWindow::actionTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<bool>("enabled"); // with the first empty document open

    // The row tag doubles as the action's lookup name.
    auto row = [](const char* name, const char* text, const char* tip, QKeySequence key, bool icon,
                  bool enabled) {
        QTest::newRow(name) << QString(name) << QString(text) << QString(tip) << key << icon
                            << enabled;
    };
    row("new_patch", "&New Patch", "Create a new patch", QKeySequence::New, true, true);
    row("save_patch", "&Save", "Save the current patch", QKeySequence::Save, true, true);
    row("save_patch_as", "&Save As", "Save the current patch under new name", QKeySequence::SaveAs,
        false, true);
    row("open_file", "&Open", "Open a patch", QKeySequence::Open, true, true);
    row("open_firmware", "&Open Firmware...", "Open the firmware on the device",
        QKeySequence("Ctrl+F"), true, true);
    row("undo", "&Undo", "Undo the last editing action", QKeySequence::Undo, true, false);
    row("redo", "&Redo", "Redo the last editing action", QKeySequence::Redo, true, false);
    row("community", "Community", "Browse community contributions", QKeySequence("Ctrl+P"), true,
        true);
    row("compile", "&Compile", "Compile patch and update firmware", QKeySequence("Ctrl+U"), true,
        true);
    row("switch", "&Switch to presets", "Switch to preset browser", QKeySequence(), true, true);
    row("quit", "&Quit", "Quit the application", QKeySequence::Quit, false, true);
    row("about", "&About", "Show information about the Knotlattice software", QKeySequence(), false,
        true);
    // The delete shortcut is backspace; which widget receives it is checked in
    // deleteShortcutFollowsFocus.
    row("delete", "&Delete", "Delete selected objects", QKeySequence("backspace"), false, false);
    row("copy", "&Copy", "Copy selected objects", QKeySequence::Copy, false, false);
    row("paste", "&Paste", "Paste objects", QKeySequence::Paste, false, true);
    row("comment", "Add comment", "Add a new comment", QKeySequence(), false, true);
    row("patch_info", "Patch info", "Show patch info in console", QKeySequence(), false, true);
    row("select_all", "Select All", "Select all blocks and comments", QKeySequence("Ctrl+a"), false,
        true);
    row("close_current_patch", "&Close Current Patch", "Close the current patch",
        QKeySequence("Ctrl+w"), false, true);
    row("emulator_toggle", "&Toggle Emulator", "Toggle The Emulator", QKeySequence("Ctrl+Return"),
        true, true);
    row("reset_windows", "Reset Windows", "Reset window positions", QKeySequence(), false, true);
    row("options", "Options", "Options", QKeySequence(), false, true);
    row("clear_console", "Clear Console", "Clear Console", QKeySequence("Ctrl+Shift+c"), false,
        true);
    row("zoom_in", "Zoom In", "Zoom In", QKeySequence("Ctrl+="), false, true);
    row("zoom_out", "Zoom Out", "Zoom Out", QKeySequence("Ctrl+-"), false, true);
    row("zoom_reset", "Reset Zoom", "Reset Zoom", QKeySequence(), false, true);
    row("reload_blocks", "&Reload Blocks", "Read the blocks folder again and redraw the patches",
        QKeySequence(), false, true);
}

void TestMainWindow::actionTable()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, hasIcon);
    QFETCH(bool, enabled);

    QAction* a = window->getAction(name);
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QCOMPARE(a->statusTip(), tip);
    QCOMPARE(a->shortcut(), shortcut);
    QCOMPARE(!a->icon().isNull(), hasIcon);
    QCOMPARE(a->isEnabled(), enabled);
    // No action in the table is checkable.
    QVERIFY(!a->isCheckable());
}

// An unknown name gives null. Creating under a taken name destroys the old action, which the
// QPointer sees as null, and the new action takes the name.
void TestMainWindow::actionLookupAndReplace()
{
    QVERIFY(!window->getAction("no_such_action"));
    QPointer<QAction> old = window->getAction("about");
    QAction* fresh = window->createAction("about", "x", "y", QKeySequence(), QString());
    QVERIFY(old.isNull());
    QCOMPARE(window->getAction("about"), fresh);
    window->deleteAction("about");
    QVERIFY(!window->getAction("about"));
    // Deleting a name that is already gone must do no harm.
    window->deleteAction("about");
}

// Lists a menu's entries by text, writing "|" for separators, so a menu's layout compares as one
// string list.
static QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

void TestMainWindow::menusAndToolBars()
{
    QStringList titles;
    for (QAction* a : window->menuBar()->actions())
        titles << (a->isSeparator() ? QStringLiteral("|") : a->text());
    // The Online menu has its slot between the two menu-bar separators.
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Tutorials", "&Examples", "|",
                                  "Online", "|", "&Help"}));

    // Relies on File being the first menu-bar action, as the titles list above confirms.
    QMenu* file = window->menuBar()->actions().first()->menu();
    QCOMPARE(entries(file),
             (QStringList{"&New Patch", "&Open", "&Open Firmware...", "&Save", "&Save As",
                          "&Close Current Patch", "|", "Recent Files", "&Quit"}));

    QMenu* edit = window->menuBar()->actions().at(1)->menu();
    QCOMPARE(entries(edit),
             (QStringList{"&Undo", "&Redo", "&Delete", "&Compile", "&Toggle Emulator", "|",
                          "Select All", "|", "Options", "Clear Console", "|", "&Reload Blocks"}));
    // The entry rereads the blocks folder.
    QFile sine(program->path("blocks/sine.xml"));
    QVERIFY(sine.open(QIODevice::ReadOnly));
    // The description text is replaced on disk; after reload_blocks the block's info must show the
    // edited text, proving the file was read again.
    const QByteArray text = sine.readAll().replace("Sine oscillator", "Edited");
    sine.close();
    QVERIFY(sine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sine.write(text);
    sine.close();
    window->getAction("reload_blocks")->trigger();
    QCOMPARE(window->blockManager()->blockDescription("Sine")->info, QStringLiteral("Edited"));

    // The rebuilt View menu still offers the dock toggles, and the old menus are gone.
    const int menusBefore = window->menuBar()->findChildren<QMenu*>().size();
    // Building the menus twice more must leave the count of QMenu children unchanged, so each
    // rebuild removes the menus it replaces.
    window->createMenus();
    window->createMenus();
    QCOMPARE(window->menuBar()->findChildren<QMenu*>().size(), menusBefore);
    const QStringList view = entries(window->viewMenuForTest());
    QCOMPARE(view.mid(0, 6),
             (QStringList{"Zoom In", "Zoom Out", "Reset Zoom", "|", "Reset Windows", "|"}));
    // The dock toggles come last, named by the docks' titles.
    QCOMPARE(view.mid(6), (QStringList{"Console", "Help", "Browser", "Inspector", "Emulator"}));

    // Toolbars are found by object name; QMainWindow::saveState needs object names on toolbars and
    // docks to record them.
    const QList<QToolBar*> bars = window->findChildren<QToolBar*>();
    QStringList names;
    for (QToolBar* b : bars)
        names << b->objectName();
    QVERIFY(names.contains("FileToolBar"));
    QVERIFY(names.contains("EditToolBar"));
    QVERIFY(names.contains("LoginToolBar"));
}

void TestMainWindow::docks()
{
    // Default dock areas on a fresh window with cleared settings.
    QCOMPARE(window->dockWidgetArea(window->consoleDock()), Qt::BottomDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->helpDock()), Qt::BottomDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->browserDock()), Qt::LeftDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->inspectorDock()), Qt::RightDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->emulatorDock()), Qt::RightDockWidgetArea);
    QVERIFY(window->browserDock()->minimumWidth() >= 240);
    QVERIFY(window->inspectorDock()->minimumWidth() >= 150);
    // Object names are checked because saved window state identifies docks by them.
    QCOMPARE(window->consoleDock()->objectName(), QStringLiteral("Console"));
    QCOMPARE(window->emulatorDock()->objectName(), QStringLiteral("Emulator"));
    // With no stored geometry the window opens at this fixed rectangle.
    QCOMPARE(window->geometry(), QRect(0, 25, 890, 567));
    // The blocks are already known right after construction, with no reload.
    QVERIFY(window->blockManager()->blockDescription("Sine"));
}

// A fresh window holds one tab. Untitled patches after the first are numbered from 1, each new
// document becomes current, and its patch name matches the tab text.
void TestMainWindow::tabTitles()
{
    QTabWidget* tabs = window->tabWidget();
    QCOMPARE(tabs->count(), 1);
    window->newDocument();
    window->newDocument();
    QCOMPARE(tabs->tabText(0), QStringLiteral("new patch"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("new patch 1"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("new patch 2"));
    QCOMPARE(window->currentDocument()->patchInfo()->name, QStringLiteral("new patch 2"));
    QCOMPARE(tabs->currentIndex(), 2);
}

// Undo is enabled while the current stack has something to undo, and redo while it has something
// to redo. Traced: two adds leave undo on and redo off; one undo enables both; a second undo
// reaches the start, leaving only redo.
void TestMainWindow::undoRedoFollowStackIndex()
{
    PatchDocument* doc = window->currentDocument();
    QAction* undo = window->getAction("undo");
    QAction* redo = window->getAction("redo");
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());

    doc->addBlockHandler("Sine", 100, 100);
    doc->addBlockHandler("Gain", 200, 100);
    QVERIFY(undo->isEnabled() && !redo->isEnabled());
    window->undo();
    QVERIFY(undo->isEnabled() && redo->isEnabled());
    window->undo();
    QVERIFY(!undo->isEnabled() && redo->isEnabled());

    // A tab change reads the same rule from the newly current stack.
    window->newDocument();
    // The new document's stack is empty, so both are off. Back on tab 0, whose stack sits at its
    // start with two steps undone, only redo is enabled.
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    window->setDocument(0);
    QVERIFY(!undo->isEnabled() && redo->isEnabled());
}

// A change in a document that is not current marks that document's own tab with " *", not the
// current tab; clearing the changed flag removes the mark.
void TestMainWindow::changeMarkGoesToSendingTab()
{
    PatchDocument* first = window->currentDocument();
    window->newDocument();
    QTabWidget* tabs = window->tabWidget();
    QCOMPARE(tabs->currentIndex(), 1);

    first->addBlockHandler("Sine", 10, 10);
    QCOMPARE(tabs->tabText(0), QStringLiteral("new patch *"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("new patch 1"));

    first->setChanged(false);
    QCOMPARE(tabs->tabText(0), QStringLiteral("new patch"));
}

void TestMainWindow::selectionDrivesInspectorHelpAndActions()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 100, 100);
    doc->addBlockHandler("Gain", 300, 100);
    const InstanceList all = doc->blockInstances();
    QCOMPARE(all.size(), 2);

    // Selecting a block puts its description into the help dock and enables delete and copy.
    window->selectBlockHandler(InstanceList{all.first()}, false);
    QVERIFY(window->helpDock()->html().contains(all.first()->description->name));
    QVERIFY(window->getAction("delete")->isEnabled());
    QVERIFY(window->getAction("copy")->isEnabled());

    // With an empty block list, delete follows the boolean argument: off for false, on for true.
    window->selectBlockHandler(InstanceList(), false);
    QVERIFY(!window->getAction("delete")->isEnabled());
    window->selectBlockHandler(InstanceList(), true);
    QVERIFY(window->getAction("delete")->isEnabled());

    // Through the scene: selecting both blocks enables delete and copy.
    window->selectBlockHandler(InstanceList(), false);
    doc->selectAll();
    QVERIFY(window->getAction("delete")->isEnabled());
    QVERIFY(window->getAction("copy")->isEnabled());
}

// saveWindowState writes a non-empty state blob and the geometry; a window built afterwards takes
// that geometry from settings.
void TestMainWindow::windowLayoutRoundTrip()
{
    window->setGeometry(50, 60, 700, 500);
    window->saveWindowState();
    const QByteArray state = QSettings().value(Preferences::WindowState).toByteArray();
    QVERIFY(!state.isEmpty());
    QCOMPARE(QSettings().value(Preferences::WindowGeometry).toRect(), QRect(50, 60, 700, 500));

    // The old window is destroyed before the new one is built, so only the stored settings carry
    // over.
    window.reset();
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->geometry(), QRect(50, 60, 700, 500));
}

// Three stored values the window cannot use: text that is no rectangle, an empty rectangle and one
// on no screen. Each must fall back to defaultGeometry.
void TestMainWindow::unreadableGeometry_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("text") << QVariant(QStringLiteral("garbage"));
    QTest::newRow("empty rectangle") << QVariant(QRect());
    QTest::newRow("off every screen") << QVariant(QRect(-90000, -90000, 300, 200));
}

void TestMainWindow::unreadableGeometry()
{
    QFETCH(QVariant, stored);
    window.reset();
    QSettings().setValue(Preferences::WindowGeometry, stored);
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->geometry(), MainWindow::defaultGeometry());
}

// A rectangle partly off the available area keeps its size where it fits and is shifted back
// inside; a side longer than the screen is cut to the screen's. QRect edges are inclusive, so
// bottom is top + height - 1 and right is left + width - 1.
void TestMainWindow::partlyOffScreenComesBack_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");

    const QRect s = QGuiApplication::primaryScreen()->availableGeometry();
    // Saved on a taller screen: its lower 280 pixels lie below this one.
    QTest::newRow("lower part below") << QRect(s.left() + 390, s.bottom() - 199, 400, 480)
                                      << QRect(s.left() + 390, s.bottom() - 479, 400, 480);
    // Left s.right() - 99 with width 300 gives a right edge of s.right() + 200, so the expected
    // left s.right() - 299 puts the right edge exactly on s.right().
    QTest::newRow("right part beyond") << QRect(s.right() - 99, s.top() + 40, 300, 200)
                                       << QRect(s.right() - 299, s.top() + 40, 300, 200);
    // Overflow above and to the left is corrected by moving to the screen's top-left corner, with
    // the size kept.
    QTest::newRow("above and left")
        << QRect(s.left() - 50, s.top() - 30, 300, 200) << QRect(s.left(), s.top(), 300, 200);
    // Wider and taller than the screen, the result is the whole available area.
    QTest::newRow("larger than the screen")
        << QRect(s.left() - 20, s.top() - 20, s.width() + 40, s.height() + 60) << s;
    // Only the height overflows: x and width stay, the top moves up to s.top() and the height is
    // cut to the screen's.
    QTest::newRow("taller, its top inside")
        << QRect(s.left() + 100, s.top() + 100, 200, s.height() + 300)
        << QRect(s.left() + 100, s.top(), 200, s.height());
}

void TestMainWindow::partlyOffScreenComesBack()
{
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    // The static helper and the constructor must agree on every row.
    QCOMPARE(MainWindow::restoredGeometry(stored), expected);

    window.reset();
    QSettings().setValue(Preferences::WindowGeometry, stored);
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->geometry(), expected);
    // Shown, it grows to what its bars and docks need, and stays whole all the same.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The platform may draw a frame round it, which may stand off the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry().marginsAdded(
        window->windowHandle()->frameMargins());
    // The geometry must fit the frame-widened area; the message prints the window rectangle, then
    // the screen one.
    QVERIFY2(screen.contains(window->geometry()),
             qPrintable(QStringLiteral("%5,%6 %7x%8: %1,%2 %3x%4")
                            .arg(window->geometry().x())
                            .arg(window->geometry().y())
                            .arg(window->geometry().width())
                            .arg(window->geometry().height())
                            .arg(screen.x())
                            .arg(screen.y())
                            .arg(screen.width())
                            .arg(screen.height())));
}

// resetWindows must redock a floating console at the bottom and bring a hidden inspector back on
// the right. The window is shown first, since a dock reports visible only while its window is.
void TestMainWindow::resetWindowsRedocks()
{
    window->show();
    window->consoleDock()->setFloating(true);
    window->inspectorDock()->hide();
    window->resetWindows();
    QVERIFY(!window->consoleDock()->isFloating());
    QVERIFY(window->inspectorDock()->isVisible());
    QCOMPARE(window->dockWidgetArea(window->consoleDock()), Qt::BottomDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->inspectorDock()), Qt::RightDockWidgetArea);
}

void TestMainWindow::logWritesConsoleNewestFirst()
{
    window->log("first");
    window->log("second");
    // Each log line goes on top with a trailing newline; startsWith leaves room for any text
    // already below.
    QVERIFY(window->consoleDock()->text().startsWith("second\nfirst\n"));
    window->clearConsoleWindow();
    // After clearing, the console holds no text at all.
    QCOMPARE(window->consoleDock()->text(), QString());
}

// Editing a block variable through the window pushes exactly one undo command, and undoing it
// restores the old value.
void TestMainWindow::variableEditIsOneUndoStep()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 100, 100);
    const BlockInstance* sine = doc->blockInstances().first();
    const int freq = 2; // in0, out0, freq
    QCOMPARE(sine->values.at(freq), QStringLiteral("440"));
    const int before = doc->undoStack()->count();

    window->editVariableHandler(sine->id, freq, "880");
    // The value is read back through the document by instance id.
    QCOMPARE(doc->blockInstance(sine->id)->values.at(freq), QStringLiteral("880"));
    QCOMPARE(doc->undoStack()->count(), before + 1);
    window->undo();
    QCOMPARE(doc->blockInstance(sine->id)->values.at(freq), QStringLiteral("440"));
}

// Backspace deletes the selection only when the canvas has focus; in the help, console and
// inspector widgets the key stays with the widget.
void TestMainWindow::deleteShortcutFollowsFocus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("canvas") << "canvas" << true;
    QTest::newRow("Help panel") << "help" << false;
    QTest::newRow("Console") << "console" << false;
    QTest::newRow("inspector field") << "inspector" << false;
}

void TestMainWindow::deleteShortcutFollowsFocus()
{
    QFETCH(QString, focus);
    QFETCH(bool, deletes);
    window->show();
    // The window must be active so that keyboard focus and key clicks reach its widgets.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 100, 100);
    doc->selectAll();
    QCOMPARE(doc->selectedInstances().size(), 1);
    QVERIFY(window->getAction("delete")->isEnabled());

    QWidget* target = doc;
    QLineEdit* field = nullptr;
    if (focus == "help") {
        target = window->helpDock()->findChild<QTextEdit*>();
    } else if (focus == "console") {
        target = window->consoleDock()->findChild<QTextEdit*>();
    } else if (focus == "inspector") {
        auto* spin = window->inspectorDock()->findChild<QAbstractSpinBox*>();
        QVERIFY(spin);
        target = spin;
        field = spin->findChild<QLineEdit*>();
        QVERIFY(field);
        // Places the cursor at the end without selecting, so backspace removes exactly the last
        // character, checked below against before.chopped(1).
        field->end(false);
    }
    QVERIFY(target);
    target->setFocus();
    // Focus changes pass through the window system, so this retries until the target holds focus.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    const QString before = field ? field->text() : QString();

    QTest::keyClick(target, Qt::Key_Backspace);
    QCOMPARE(doc->blockInstances().isEmpty(), deletes);
    if (field)
        QCOMPARE(field->text(), before.chopped(1));

    // The menu entry deletes from anywhere.
    if (!deletes) {
        // In the non-canvas rows nothing was deleted, so the action still finds the block
        // selected.
        window->getAction("delete")->trigger();
        QVERIFY(doc->blockInstances().isEmpty());
    }
}

// A selected cable alone enables delete but not copy. Deleting removes the connection only; both
// blocks remain, and delete turns off again once the selection is gone.
void TestMainWindow::deleteIsOfferedForCables()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 100, 100);
    doc->addBlockHandler("Gain", 300, 100);
    const InstanceList blocks = doc->blockInstances();
    // The cable gets id 1 here, and that id finds its item below.
    doc->addConnectionHandler(1, blocks[0]->id, 0, blocks[1]->id, 0);
    // Adding the cable selects nothing, so delete stays off.
    QVERIFY(!window->getAction("delete")->isEnabled());

    doc->patchScene()->cableItem(1)->setSelected(true);
    QVERIFY(window->getAction("delete")->isEnabled());
    // Nothing to copy in a cable alone.
    QVERIFY(!window->getAction("copy")->isEnabled());
    window->getAction("delete")->trigger();
    QVERIFY(doc->blockConnections().isEmpty());
    QCOMPARE(doc->blockInstances().size(), 2);
    QVERIFY(!window->getAction("delete")->isEnabled());
}

KL_TEST_MAIN(TestMainWindow)

#include "test_mainwindow.moc"
