/*
 * Shows blocks in a dock as a toolbox with one page per category. Each page is a graphics scene
 * with the category's blocks stacked top to bottom in name order. addBlocksInCategories gathers
 * categories into `own`, and reload rebuilds the pages from it. clear empties `own` but leaves the
 * shown pages until the next load.
 */
#include "Browser.h"

#include "BlockDescription.h"
#include "BrowserBlock.h"
#include "PaletteView.h"

#include <QGraphicsScene>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QToolBox>
#include <algorithm>

// A null pointer never sorts before anything. Names compare with QString's operator<, which is
// case-sensitive.
bool lessThan(const BlockDescription* a, const BlockDescription* b)
{
    if (!a || !b)
        return false;
    return a->name < b->name;
}

Browser::Browser(const QString& title, QWidget* parent) : QDockWidget(title, parent)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
}

void Browser::loadBlocks(const Categories* categories)
{
    // The old toolbox is deleted once control returns to the event loop; setWidget below puts the
    // new one in its place.
    if (QWidget* old = widget())
        old->deleteLater();

    auto* toolBox = new QToolBox(this);
    toolBox->layout()->setSpacing(1);
    toolBox->layout()->setContentsMargins(6, 6, 6, 6);

    if (categories) {
        for (auto it = categories->cbegin(); it != categories->cend(); ++it) {
            QList<const BlockDescription*> sorted = it.value();
            // A stable sort keeps blocks of equal name in the order the category lists them.
            std::stable_sort(sorted.begin(), sorted.end(), lessThan);

            auto* view = new PaletteView(toolBox);
            // The view does not own what it shows; the page does.
            auto* scene = new QGraphicsScene(view);
            for (int i = 0; i < sorted.size(); ++i) {
                auto* block = new BrowserBlock(sorted.at(i), this);
                // Each block's row uses its own height plus a gap of 10. For example, with a
                // height of 40 the pitch is 50 and the third block sits at y 100.
                const qreal pitch = block->boundingRect().height() + 10;
                block->setPos(0, pitch * i);
                scene->addItem(block);
                view->setRowPitch(pitch);
            }
            view->setScene(scene);
            view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // A page taller than its view starts at its first block and stays there when
            // the dock is resized.
            view->setResizeAnchor(QGraphicsView::NoAnchor);
            view->setTransformationAnchor(QGraphicsView::NoAnchor);
            // The reset is deferred to the event loop so that it runs after the view is laid out
            // and its scroll bar ranges are known.
            QTimer::singleShot(0, view, [view] {
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
                view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
            });
            toolBox->addItem(view, it.key());
        }
    }
    setWidget(toolBox);
}

void Browser::addBlocksInCategories(const Categories* categories)
{
    if (!categories)
        return;
    for (auto it = categories->cbegin(); it != categories->cend(); ++it) {
        // operator[] makes the category even when none of its entries pass, so an empty page can
        // appear on reload.
        QList<const BlockDescription*>& list = own[it.key()];
        for (const BlockDescription* d : it.value()) {
            // Null and nameless descriptions are skipped. A description added twice is listed
            // twice.
            if (d && !d->name.isEmpty())
                list.append(d);
        }
    }
}

void Browser::clear()
{
    own.clear();
}

void Browser::reload()
{
    // After clear this shows an empty toolbox.
    loadBlocks(&own);
}
