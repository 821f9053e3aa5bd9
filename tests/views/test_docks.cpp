/*
 * Tests the dock widgets: the block browser, the help view, the text document that limits what it
 * loads, and the console. The browser tests file descriptions into a category map through a local
 * Library, pass that map to loadBlocks or addBlocksInCategories, then read the pages back out of
 * the browser's QToolBox and each page's graphics scene. The help and document tests are
 * table-driven: the _data slots supply paths, addresses and markup, and the test slots check what
 * text shows, which resources load and how deep tables and lists may nest. initTestCase has to run
 * first, since several data rows use the picture and style sheet paths it writes.
 */
#include "Browser.h"
#include "BrowserBlock.h"
#include "Console.h"
#include "Help.h"
#include "SafeTextDocument.h"
#include "ShownText.h"
#include "TestMain.h"
#include "ViewFixtures.h"

#include <QBuffer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBox>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <list>
#include <memory>

namespace {

// Descriptions at stable addresses, filed by category as the library files them.
class Library
{
public:
    // Appends the description to the list and files a pointer to it under its category, so each
    // category keeps the order of the add calls; duplicate names are kept as separate entries.
    const BlockDescription* add(const QString& name, const QString& category)
    {
        store.push_back(fixtures::description(name, 1, 1, category));
        categories[category].append(&store.back());
        return &store.back();
    }

    // A std::list never moves an element when another is pushed back, so the pointers held in
    // categories stay valid however many descriptions are added.
    std::list<BlockDescription> store;
    // Holds pointers into store, so it is valid only as long as this Library lives.
    Browser::Categories categories;
};

// qobject_cast gives null when the browser's widget is not a QToolBox; pageTitles checks for that,
// while pageBlocks and the tests dereference the result directly.
QToolBox* toolBox(const Browser& browser)
{
    return qobject_cast<QToolBox*>(browser.widget());
}

QStringList pageTitles(const Browser& browser)
{
    QStringList titles;
    const QToolBox* box = toolBox(browser);
    // Checking box in the loop condition turns a missing tool box into an empty list instead of a
    // crash.
    for (int i = 0; box && i < box->count(); ++i)
        titles << box->itemText(i);
    return titles;
}

// The block names of one page, top to bottom, with their y positions.
QList<QPair<QString, qreal>> pageBlocks(const Browser& browser, int page)
{
    QList<QPair<QString, qreal>> blocks;
    // widget(page) is null for a page index out of range, and the check below then returns an
    // empty list.
    const auto* view = qobject_cast<const QGraphicsView*>(toolBox(browser)->widget(page));
    if (!view || !view->scene())
        return blocks;
    const QList<QGraphicsItem*> items = view->scene()->items();
    for (const QGraphicsItem* item : items) {
        // Only top-level items count as blocks; items with a parent belong to a block. The
        // static_cast assumes every top-level item in the scene is a BrowserBlock.
        if (!item->parentItem()) {
            const auto* block = static_cast<const BrowserBlock*>(item);
            blocks.append({block->description()->name, block->y()});
        }
    }
    // The scene's item order says nothing about layout, so sorting by y gives the top-to-bottom
    // order the tests compare against.
    std::sort(blocks.begin(), blocks.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return blocks;
}

// Drops the y positions and keeps the names in the same order.
QStringList names(const QList<QPair<QString, qreal>>& blocks)
{
    QStringList list;
    for (const auto& block : blocks)
        list << block.first;
    return list;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestDocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesFollowKeyOrder();
    void blocksSortedByName();
    void lessThanRules();
    void emptyCategoryGetsAPage();
    void reloadRebuildsFromOwnMap();
    void palettePartsAreOwned();
    void helpShowsTitleAndText();
    void helpLoadsNothing_data();
    void helpLoadsNothing();
    void safeDocumentLoads_data();
    void safeDocumentLoads();
    void nestingIsBounded_data();
    void nestingIsBounded();
    void consoleNewestFirst();
    void consoleKeepsABoundedTail();

private:
    // Files that help text points at: a 200 x 200 picture and a style sheet.
    QTemporaryDir pointedAt;
    // Full paths inside pointedAt, set by initTestCase and used by the help and document rows.
    QString square;
    QString sheet;
};

void TestDocks::initTestCase()
{
    // A real picture is written to disk so a row can show that even a readable file on disk is not
    // loaded.
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    square = pointedAt.filePath(QStringLiteral("square.png"));
    QVERIFY(picture.save(square));
    sheet = pointedAt.filePath(QStringLiteral("red.css"));
    QVERIFY(testsupport::writeFile(sheet, "p { color: #ff0000; }"));
}

// The five categories are added out of order, so the page order comes from the browser's sorting,
// not from insertion.
void TestDocks::pagesFollowKeyOrder()
{
    Library library;
    library.add(QStringLiteral("r"), QStringLiteral("Routing"));
    library.add(QStringLiteral("e"), QStringLiteral("Effects"));
    library.add(QStringLiteral("m"), QStringLiteral("MIDI"));
    library.add(QStringLiteral("x"), QStringLiteral("Math"));
    library.add(QStringLiteral("c"), QStringLiteral("custom"));
    Browser browser(QStringLiteral("Browser"), nullptr);
    // The browser may dock only on the left or right side.
    QCOMPARE(browser.allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    browser.loadBlocks(&library.categories);
    // Case-sensitive: upper case before lower case, "MIDI" before "Math".
    QCOMPARE(pageTitles(browser), (QStringList{"Effects", "MIDI", "Math", "Routing", "custom"}));
    // Pages carry no icons, and the tool box is laid out with a spacing of 1 and margins of 6 on
    // every side.
    QVERIFY(toolBox(browser)->itemIcon(0).isNull());
    QCOMPARE(toolBox(browser)->layout()->spacing(), 1);
    QCOMPARE(toolBox(browser)->layout()->contentsMargins(), QMargins(6, 6, 6, 6));
}

// Names mix upper and lower case and repeat "a", checking both the case-sensitive order and how
// equal names are placed.
void TestDocks::blocksSortedByName()
{
    Library library;
    for (const char* name : {"b2", "B1", "a", "Zed", "a"})
        library.add(QString::fromLatin1(name), QStringLiteral("Math"));
    Browser browser(QStringLiteral("Browser"), nullptr);
    browser.loadBlocks(&library.categories);
    const auto blocks = pageBlocks(browser, 0);
    // Upper-case names come first, so "Zed" sorts before "a".
    QCOMPARE(names(blocks), (QStringList{"B1", "Zed", "a", "a", "b2"}));
    // Blocks stand 43 apart starting at 0: y is 0, 43, 86, 129 and 172 for the five blocks.
    for (int i = 0; i < blocks.size(); ++i)
        QCOMPARE(blocks.at(i).second, qreal(43 * i));

    // The two blocks of one name keep the map's order.
    const auto* view = qobject_cast<const QGraphicsView*>(toolBox(browser)->widget(0));
    QList<const BlockDescription*> sameName;
    // Walking the y positions in order collects the "a" at 86 before the one at 129; comparing the
    // pointers with map entries 2 and 4 proves that the earlier entry is placed first.
    for (int i = 0; i < blocks.size(); ++i) {
        for (const QGraphicsItem* item : view->scene()->items()) {
            if (item->parentItem())
                continue;
            const auto* block = static_cast<const BrowserBlock*>(item);
            if (block->y() == 43 * i && block->description()->name == QLatin1String("a"))
                sameName.append(block->description());
        }
    }
    QCOMPARE(sameName.size(), 2);
    QCOMPARE(sameName.first(), library.categories.value("Math").at(2));
    QCOMPARE(sameName.last(), library.categories.value("Math").at(4));
    QCOMPARE(view->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

// lessThan orders upper case before lower case, is false for an equal pair, and is false whenever
// either side is null.
void TestDocks::lessThanRules()
{
    const BlockDescription a = fixtures::description(QStringLiteral("a"), 0, 0);
    const BlockDescription upper = fixtures::description(QStringLiteral("B"), 0, 0);
    QVERIFY(lessThan(&upper, &a));
    QVERIFY(!lessThan(&a, &upper));
    QVERIFY(!lessThan(&a, &a));
    QVERIFY(!lessThan(nullptr, &a));
    QVERIFY(!lessThan(&a, nullptr));
}

void TestDocks::emptyCategoryGetsAPage()
{
    Browser::Categories categories;
    // A category with no descriptions still gets its own page, with an empty scene.
    categories.insert(QStringLiteral("Logic"), {});
    Browser browser(QStringLiteral("Browser"), nullptr);
    browser.loadBlocks(&categories);
    QCOMPARE(pageTitles(browser), QStringList{"Logic"});
    QVERIFY(pageBlocks(browser, 0).isEmpty());
}

void TestDocks::reloadRebuildsFromOwnMap()
{
    Library library;
    library.add(QStringLiteral("one"), QStringLiteral("Math"));
    // A description with an empty name, which the browser shows nowhere.
    library.add(QString(), QStringLiteral("Math"));
    library.add(QStringLiteral("two"), QStringLiteral("Logic"));
    Browser browser(QStringLiteral("Browser"), nullptr);
    browser.loadBlocks(&library.categories);
    // QPointer becomes null once the widget is deleted, which lets the test see when the old tool
    // box goes.
    QPointer<QWidget> first = browser.widget();

    // Merged twice without clear: every named block twice; unnamed ones never.
    browser.addBlocksInCategories(&library.categories);
    browser.addBlocksInCategories(&library.categories);
    browser.reload();
    QCOMPARE(pageTitles(browser), (QStringList{"Logic", "Math"}));
    // Page 1 is Math, because Logic sorts before it.
    QCOMPARE(names(pageBlocks(browser, 1)), (QStringList{"one", "one"}));
    QCOMPARE(names(pageBlocks(browser, 0)), (QStringList{"two", "two"}));
    // The previous pages go once the event loop runs.
    QVERIFY(first);
    // Passing nullptr delivers the pending DeferredDelete events of every object, which runs the
    // deletions queued by deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    // Cleared, the shown pages stay until the next reload, which shows none.
    browser.clear();
    QCOMPARE(pageTitles(browser), (QStringList{"Logic", "Math"}));
    browser.reload();
    QVERIFY(pageTitles(browser).isEmpty());
}

// Checks that each page's scene is owned by its page and dies with it, both on rebuild and when
// the browser is destroyed.
void TestDocks::palettePartsAreOwned()
{
    Library library;
    library.add(QStringLiteral("one"), QStringLiteral("Math"));
    QPointer<QGraphicsScene> scene;
    {
        Browser browser(QStringLiteral("Browser"), nullptr);
        browser.loadBlocks(&library.categories);
        scene = qobject_cast<QGraphicsView*>(toolBox(browser)->widget(0))->scene();
        QVERIFY(scene);
        // Rebuilding drops the old pages' scenes with them.
        browser.loadBlocks(&library.categories);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!scene);
        scene = qobject_cast<QGraphicsView*>(toolBox(browser)->widget(0))->scene();
    }
    // No events are processed after the block ends, so the second scene must be destroyed while
    // the browser is being destroyed, not by a queued deletion.
    QVERIFY(!scene);
}

void TestDocks::helpShowsTitleAndText()
{
    Help help(QStringLiteral("Help"), nullptr);
    auto* view = qobject_cast<QTextEdit*>(help.widget());
    QVERIFY(view && view->isReadOnly());
    // With empty text only the title shows, as a level-1 heading.
    help.display(QStringLiteral("Mixer"), QString());
    QCOMPARE(view->toPlainText(), QStringLiteral("Mixer"));
    QCOMPARE(view->document()->firstBlock().blockFormat().headingLevel(), 1);
    help.display(QStringLiteral("Osc"), QStringLiteral("<p>Makes a <b>tone</b>.</p>"));
    // The text is read as HTML, so the tags vanish from the plain text while their words stay.
    QCOMPARE(view->toPlainText(), QStringLiteral("Osc\nMakes a tone."));
}

void TestDocks::helpLoadsNothing_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // images is the number of pictures the document actually loaded, as counted by
    // testsupport::loadedImages.
    QTest::addColumn<int>("images");

    // Help comes from block files, which patches carry: the block's name shows as typed, and
    // the help text loads no picture and no style sheet but the program's own.
    const QString tag = "<img src=\"" + square + "\">";
    // A title that looks like an image tag shows as literal text, so the title is not read as
    // markup.
    QTest::newRow("name that is an image tag") << tag << "<p>Help.</p>" << tag + "\nHelp." << 0;
    QTest::newRow("picture by path") << "Osc"
                                     << "<p>" + tag + "</p>" << QString("Osc\n\uFFFC") << 0;
    QTest::newRow("picture by file address")
        << "Osc"
        << "<p><img src=\"" + QUrl::fromLocalFile(square).toString() + "\"></p>"
        << QString("Osc\n\uFFFC") << 0;
    QTest::newRow("picture in the page background")
        << "Osc"
        << "<body background=\"" + square + "\"><p>x</p></body>"
        << "Osc\nx" << 0;
    // A PNG is encoded into memory so the row can embed it directly in the text as a data address.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(200, 200, QImage::Format_RGB32).save(&buffer, "PNG");
    QTest::newRow("picture in the text")
        << "Osc"
        << "<p><img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\"></p>"
        << QString("Osc\n\uFFFC") << 0;
    // The only row that expects a load: a path inside Qt's own built-in resources.
    QTest::newRow("the program's own picture")
        << "Osc"
        << "<p><img src=\":/qt-project.org/styles/commonstyle/images/file-16.png\"></p>"
        << QString("Osc\n\uFFFC") << 1;
}

void TestDocks::helpLoadsNothing()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, images);
    // A fresh Help for each row, so images loaded by one row cannot count toward the next.
    Help help(QStringLiteral("Help"), nullptr);
    auto* view = qobject_cast<QTextEdit*>(help.widget());
    help.display(title, text);
    QCOMPARE(view->toPlainText(), shown);
    QCOMPARE(view->document()->firstBlock().blockFormat().headingLevel(), 1);
    QCOMPARE(testsupport::loadedImages(view->document()), images);
}

void TestDocks::safeDocumentLoads_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    const int image = QTextDocument::ImageResource;
    const int css = QTextDocument::StyleSheetResource;
    // A 1 x 1 image is the blank pixel returned in place of anything the document refuses to load.
    const QSize none(1, 1);
    QTest::newRow("picture by path") << image << square << none;
    QTest::newRow("picture by file address")
        << image << QUrl::fromLocalFile(square).toString() << none;
    // A relative name also gets the blank pixel, even though a file of that name exists in the
    // temporary directory.
    QTest::newRow("relative name") << image << "square.png" << none;
    // A device path gets the blank pixel instead of being read.
    QTest::newRow("a device") << image << "/dev/zero" << none;
    QTest::newRow("data address") << image
                                  << "data:image/"
                                     "png;base64,"
                                     "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAC0lEQVR4nGNgQ"
                                     "AcAAA4AAc3U3oQAAAAASUVORK5CYII="
                                  << none;
    QTest::newRow("our picture") << image
                                 << ":/qt-project.org/styles/commonstyle/images/file-16.png"
                                 << QSize(16, 16);
    QTest::newRow("our picture by address")
        << image << "qrc:/qt-project.org/styles/commonstyle/images/file-16.png" << QSize(16, 16);
    // A qrc address that names no existing resource also falls back to the blank pixel.
    QTest::newRow("a resource that is no picture")
        << image << "qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png.missing" << none;
    // An invalid size marks the rows for which the document must return a null value instead of an
    // image.
    QTest::newRow("style sheet by path") << css << sheet << QSize();
}

// What a document for file and server text loads: the program's own pictures, and for any
// other name a blank pixel, so that the toolkit reads nothing itself.
void TestDocks::safeDocumentLoads()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    SafeTextDocument document;
    // Calls resource() directly with the row's type and address, without laying out any text.
    const QVariant loaded = document.resource(type, QUrl(name));
    if (!size.isValid()) {
        QVERIFY(loaded.isNull());
        return;
    }
    QCOMPARE(loaded.value<QImage>().size(), size);
}

namespace {

// `depth` tables or lists inside one another, each holding its level's number.
QString nested(int depth, const QString& open, const QString& close)
{
    QString html;
    for (int i = 0; i < depth; ++i)
        html += open + QString::number(i) + ' ';
    for (int i = 0; i < depth; ++i)
        html += close;
    return html;
}

int nestingOf(QString html)
{
    // InvertedGreedinessOption makes ".*" stop at the first "-->", so each comment is removed on
    // its own and the markup between two comments stays.
    html.remove(QRegularExpression(QStringLiteral("<!--.*-->"),
                                   QRegularExpression::InvertedGreedinessOption));
    int depth = 0;
    int deepest = 0;
    // The \b keeps longer tag names that begin with table, ul or ol from being counted.
    const QRegularExpression tag(QStringLiteral("<(/?)(table|ul|ol)\\b"),
                                 QRegularExpression::CaseInsensitiveOption);
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An opening tag adds a level and a closing tag removes one; for
        // "<table><ul></ul></table>" depth runs 1, 2, 1, 0 and the result is 2.
        depth += m.captured(1).isEmpty() ? 1 : -1;
        deepest = qMax(deepest, depth);
    }
    return deepest;
}

} // namespace

// Tables and lists from outside nest no deeper than the bound before they are laid out; what
// nests less is left as it is, and the text stays.
void TestDocks::nestingIsBounded_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("unchanged");
    const QString table = QStringLiteral("<table border=\"1\"><tr><td>");
    const QString tableEnd = QStringLiteral("</td></tr></table>");
    const int bound = SafeTextDocument::maxNesting;
    QTest::newRow("a table") << nested(1, table, tableEnd) << true;
    QTest::newRow("tables at the bound") << nested(bound, table, tableEnd) << true;
    QTest::newRow("tables a level past") << nested(bound + 1, table, tableEnd) << false;
    QTest::newRow("tables 40 deep") << nested(40, table, tableEnd) << false;
    QTest::newRow("tables 40 deep, upper case")
        << nested(40, table.toUpper(), tableEnd.toUpper()) << false;
    // Tags that are never closed count as nesting just as closed ones do.
    QTest::newRow("tables 40 deep, never closed") << nested(40, table, QString()) << false;
    QTest::newRow("lists 40 deep") << nested(40, "<ul><li>", "</li></ul>") << false;
    QTest::newRow("lists and tables 40 deep")
        << nested(20, "<ol><li>" + table, tableEnd + "</ol>") << false;
    QTest::newRow("a '>' in a value")
        << nested(40, "<table title=\"a>b\"><tr><td>", tableEnd) << false;
    QTest::newRow("markup in a comment")
        << "<!-- <table><table> -->" + nested(bound, table, tableEnd) << true;
    QTest::newRow("plain text") << QStringLiteral("no markup at all") << true;
}

void TestDocks::nestingIsBounded()
{
    QFETCH(QString, html);
    QFETCH(bool, unchanged);
    const QString bounded = SafeTextDocument::boundedHtml(html);
    // Rows within the bound must come back character for character.
    if (unchanged)
        QCOMPARE(bounded, html);
    QVERIFY2(nestingOf(bounded) <= SafeTextDocument::maxNesting, qPrintable(bounded.left(300)));
    // Every level's text is still there.
    SafeTextDocument shown;
    shown.setHtml(bounded);
    const QString text = shown.toPlainText();
    // The loop stops at the first level whose number is missing from the input, so only levels
    // that were really written are checked, and plain text checks none.
    for (int i = 0; i < 40 && html.contains(QString::number(i) + ' '); ++i)
        QVERIFY2(text.contains(QString::number(i)), qPrintable(text.left(300)));
}

void TestDocks::consoleNewestFirst()
{
    Console console(QStringLiteral("Console"), nullptr);
    auto* view = qobject_cast<QTextEdit*>(console.widget());
    QVERIFY(view->isReadOnly());
    // Lines that come together are shown together, a moment later, without being asked for.
    console.log(QStringLiteral("one"));
    console.log(QStringLiteral("two"));
    // QTRY_COMPARE runs the event loop and retries until the text matches or the time runs out,
    // which gives the queued update a chance to happen.
    QTRY_COMPARE(view->toPlainText(), QStringLiteral("two\none\n"));
    console.clearConsole();
    QCOMPARE(console.text(), QString());

    console.log(QStringLiteral("first"));
    // text() already includes the new line without waiting for the view.
    QCOMPARE(console.text(), QStringLiteral("first\n"));
    console.log(QStringLiteral("second"));
    QCOMPARE(console.text(), QStringLiteral("second\nfirst\n"));
    // Text that looks like markup is shown as it is.
    console.log(QStringLiteral("<b>x</b> & y"));
    QCOMPARE(console.text(), QStringLiteral("<b>x</b> & y\nsecond\nfirst\n"));
    console.clearConsole();
    QCOMPARE(console.text(), QString());
    console.log(QStringLiteral("again"));
    QCOMPARE(console.text(), QStringLiteral("again\n"));
}

void TestDocks::consoleKeepsABoundedTail()
{
    Console console(QStringLiteral("Console"), nullptr);
    const int total = Console::maximumLines + 5;
    for (int i = 1; i <= total; ++i)
        console.log(QString::number(i));
    const QStringList lines = console.text().split(QLatin1Char('\n'));
    // Each line is followed by a break, so the split ends with one empty part.
    QCOMPARE(lines.size(), Console::maximumLines + 1);
    QCOMPARE(lines.first(), QString::number(total));
    QCOMPARE(lines.at(Console::maximumLines - 1), QStringLiteral("6"));
    QCOMPARE(lines.last(), QString());

    // A line of several lines counts as that many; the oldest still go first.
    console.log(QStringLiteral("a\nb"));
    const QStringList after = console.text().split(QLatin1Char('\n'));
    QCOMPARE(after.size(), Console::maximumLines + 1);
    QCOMPARE(after.mid(0, 3), (QStringList{"a", "b", QString::number(total)}));
    QCOMPARE(after.at(Console::maximumLines - 1), QStringLiteral("8"));
}

KL_TEST_MAIN(TestDocks)
#include "test_docks.moc"
