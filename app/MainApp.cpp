/*
 * Builds the three top-level windows, links the editor's and preset window's switch actions so
 * each swaps to the other, and picks the first window from the argument count and the start-window
 * preference. Command-line paths are stored as absolute paths at construction and opened in the
 * editor only when openArguments runs. File-open events from the system also go to the editor.
 */
#include "MainApp.h"

#include "MainWindow.h"
#include "Preferences.h"
#include "PresetWindow.h"
#include "StartWindow.h"
#include "StartupResources.h"

#include <QAction>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <utility>

MainApp::MainApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // Before any window: text laid out earlier, such as the comments of a patch named on the
    // command line, keeps the fallback font it was measured in.
    registerFonts();
    start = new StartWindow(this);
    editor = new MainWindow(nullptr);
    connect(editor->getAction(QStringLiteral("switch")), &QAction::triggered, this,
            &MainApp::showPresetWindow);
    presets = new PresetWindow(this);
    connect(presets->switchAction(), &QAction::triggered, this, &MainApp::showMainWindow);

    const bool showStart =
        Preferences().getSetting(Preferences::ShowStartWindow, QStringLiteral("true")).toBool();
    mode = chooseStartMode(argc, showStart);

    // Named from the folder the editor was started in, before the start moves to the
    // program's folder.
    const QStringList args = arguments();
    for (int i = 1; i < args.size(); ++i)
        namedFiles << QFileInfo(args.at(i)).absoluteFilePath();
}

void MainApp::openArguments()
{
    // Emptying the list as it is read means a second call opens nothing again.
    const QStringList files = std::exchange(namedFiles, QStringList());
    for (const QString& path : files)
        editor->openFromPath(path);
}

MainApp::~MainApp()
{
    delete presets;
    delete editor;
    delete start;
}

int MainApp::chooseStartMode(int argc, bool showStartWindowSetting)
{
    // Example: argc 1 (the program name only) with the setting on gives the start window; any file
    // argument gives the editor.
    return (argc < 2 && showStartWindowSetting) ? ShowStartWindow : ShowMainWindow;
}

void MainApp::showWindow()
{
    if (mode != ShowMainWindow) {
        showStartWindow();
        return;
    }
    presets->hide();
    start->hide();
    editor->createMenus();
    editor->show();
    editor->logIn();
}

void MainApp::showStartWindow()
{
    editor->hide();
    presets->hide();
    // 890x567 is the editor's default geometry size; a start window still at that size is shown
    // maximized instead.
    if (start->size() == QSize(890, 567)) {
        start->setWindowState(Qt::WindowMaximized);
        start->showMaximized();
    } else {
        start->show();
    }
}

void MainApp::showMainWindow()
{
    presets->hide();
    start->hide();
    editor->createMenus();
    editor->show();
    editor->logIn();
}

void MainApp::showPresetWindow()
{
    presets->show();
    start->hide();
    // Cleared here because showMainWindow rebuilds the menus through createMenus.
    editor->menuBar()->clear();
    editor->hide();
}

void MainApp::log(const char* text)
{
    editor->log(text);
}

bool MainApp::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen)
        editor->openFromPath(static_cast<QFileOpenEvent*>(e)->file());
    // The base class still handles every event, FileOpen included.
    return QApplication::event(e);
}
