// The main window a new user gets, at its first-launch size with its docks where they first
// stand: the palette reaches down beside the console and its wheel moves one block a notch,
// and no block shown in the inspector widens the inspector's dock.
#include "BlockDescription.h"
#include "BlockInstance.h"
#include "BlockManager.h"
#include "Browser.h"
#include "Console.h"
#include "Inspector.h"
#include "MainWindow.h"
#include "PatchDocument.h"
#include "StartupResources.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolBox>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

class TestFirstWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void paletteTakesTheBottomLeftCorner();
    void paletteWheelMovesOneBlock_data();
    void paletteWheelMovesOneBlock();
    void noBlockWidensTheInspector();
    void unbrokenLabelKeepsTheInspector();

private:
    void makeWindow();
    QGraphicsView* shownPalettePage() const;

    std::unique_ptr<TempProgramDir> program;
    std::unique_ptr<MainWindow> window;
};

void TestFirstWindow::init()
{
    // A first launch: no settings, the window as the editor's start dresses and shows it.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::binPath("blocks"), "blocks"));
    makeWindow();
}

void TestFirstWindow::makeWindow()
{
    window = std::make_unique<MainWindow>();
    applyStyleSheet(*qApp);
    registerFonts();
    applyApplicationFont();
    window->createMenus();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->width(), 890);
    QTRY_VERIFY(window->currentDocument() && window->currentDocument()->isVisible());
}

void TestFirstWindow::cleanup()
{
    window.reset();
    program.reset();
}

QGraphicsView* TestFirstWindow::shownPalettePage() const
{
    auto* pages = qobject_cast<QToolBox*>(window->browserDock()->widget());
    return pages ? qobject_cast<QGraphicsView*>(pages->currentWidget()) : nullptr;
}

void TestFirstWindow::paletteTakesTheBottomLeftCorner()
{
    const QRect palette = window->browserDock()->geometry();
    const QRect console = window->consoleDock()->geometry();
    // Side by side: the console starts right of the palette, which goes down as far.
    QVERIFY2(console.left() > palette.right(),
             qPrintable(QStringLiteral("console at x %1, palette ends at %2")
                            .arg(console.left())
                            .arg(palette.right())));
    QVERIFY(palette.bottom() >= console.bottom());
    QGraphicsView* page = shownPalettePage();
    QVERIFY(page);
    QVERIFY2(page->viewport()->height() >= 200, qPrintable(QString::number(page->height())));
}

void TestFirstWindow::paletteWheelMovesOneBlock_data()
{
    QTest::addColumn<QList<int>>("deltas"); // wheel steps, eighths of a degree, up positive
    QTest::addColumn<int>("blocks");        // how many blocks down the page then starts

    QTest::newRow("one notch down") << QList<int>{-120} << 1;
    QTest::newRow("three notches down") << QList<int>{-120, -120, -120} << 3;
    QTest::newRow("down two, up one") << QList<int>{-120, -120, 120} << 1;
    QTest::newRow("two half notches") << QList<int>{-60, -60} << 1;
    QTest::newRow("a half notch stays") << QList<int>{-60} << 0;
}

void TestFirstWindow::paletteWheelMovesOneBlock()
{
    QFETCH(QList<int>, deltas);
    QFETCH(int, blocks);

    // The longest page, so that the wheel has room to move.
    auto* pages = qobject_cast<QToolBox*>(window->browserDock()->widget());
    QVERIFY(pages);
    int longest = 0;
    for (int i = 1; i < pages->count(); ++i) {
        auto* view = qobject_cast<QGraphicsView*>(pages->widget(i));
        auto* best = qobject_cast<QGraphicsView*>(pages->widget(longest));
        if (view && best && view->scene()->items().size() > best->scene()->items().size())
            longest = i;
    }
    pages->setCurrentIndex(longest);
    QGraphicsView* page = shownPalettePage();
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible() && page->verticalScrollBar()->maximum() > 0);
    const int top = page->verticalScrollBar()->minimum();
    QTRY_COMPARE(page->verticalScrollBar()->value(), top);

    // Blocks stand one pitch apart, from the top of the page.
    QList<qreal> tops;
    for (const QGraphicsItem* item : page->scene()->items()) {
        if (!item->parentItem())
            tops << item->pos().y();
    }
    std::sort(tops.begin(), tops.end());
    QVERIFY(tops.size() > 6);
    const qreal pitch = tops.at(1) - tops.at(0);

    const QPoint at = page->viewport()->rect().center();
    for (int delta : deltas) {
        QWheelEvent event(at, page->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->viewport(), &event);
    }
    QCOMPARE(page->verticalScrollBar()->value(), top + qRound(blocks * pitch));
}

void TestFirstWindow::noBlockWidensTheInspector()
{
    PatchDocument* doc = window->currentDocument();
    Inspector* inspector = window->inspectorDock();
    const int dockWidth = inspector->width();
    const QSize canvas = doc->viewport()->size();

    QStringList faults;
    const BlockManager::Categories* categories = window->blockManager()->blocksInCategories();
    for (auto it = categories->cbegin(); it != categories->cend(); ++it) {
        for (const BlockDescription* description : it.value()) {
            doc->addBlockHandler(description->name, 2000, 2000);
            const InstanceList shown = doc->blockInstances();
            QVERIFY(!shown.isEmpty());
            window->selectBlockHandler(InstanceList{shown.last()}, false);
            // Laid out as the user would see it.
            QApplication::processEvents();
            QApplication::processEvents();
            auto* scroll = qobject_cast<QScrollArea*>(inspector->widget());
            if (inspector->width() > dockWidth)
                faults << QStringLiteral("%1 widens the inspector to %2")
                              .arg(description->name)
                              .arg(inspector->width());
            if (doc->viewport()->size() != canvas)
                faults << description->name + " changes the canvas";
            if (scroll && scroll->horizontalScrollBar()->isVisible())
                faults << description->name + " needs a horizontal scroll bar";
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("inspector %1 px wide\n").arg(dockWidth) +
                                          faults.join('\n')));
}

// A block file may give a variable a label with no place to wrap: it is cut at the dock's
// edge, and the dock keeps its width.
void TestFirstWindow::unbrokenLabelKeepsTheInspector()
{
    const QString label(200, QLatin1Char('W'));
    QVERIFY(program->writeFile("blocks/long_label.xml",
                               "<block name=\"Long Label\">\n"
                               "  <category>In / Out</category>\n"
                               "  <info>A label with no space.</info>\n"
                               "  <data name=\"long_label_rec\">\n"
                               "    <v socket=\"in\" editable=\"1\" value=\"0\" info=\"" +
                                   label.toUtf8() +
                                   "\"/>\n"
                                   "  </data>\n"
                                   "  <function name=\"long_label\"><![CDATA[]]></function>\n"
                                   "</block>\n"));
    window.reset();
    makeWindow();
    PatchDocument* doc = window->currentDocument();
    Inspector* inspector = window->inspectorDock();
    const int dockWidth = inspector->width();
    const QSize canvas = doc->viewport()->size();
    doc->addBlockHandler(QStringLiteral("Long Label"), 2000, 2000);
    const InstanceList shown = doc->blockInstances();
    QCOMPARE(shown.size(), 1);
    window->selectBlockHandler(shown, false);
    QApplication::processEvents();
    QApplication::processEvents();
    QCOMPARE(inspector->width(), dockWidth);
    QCOMPARE(doc->viewport()->size(), canvas);
}

int main(int argc, char** argv)
{
    testsupport::prepareEnvironment("TestFirstWindow");
    // Without the fixed 96 dpi of the other tests: the editor runs at the screen's.
    QApplication app(argc, argv);
    TestFirstWindow tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_firstwindow.moc"
