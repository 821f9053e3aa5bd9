#include "PaletteView.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace {

// One notch of an ordinary wheel, in eighths of a degree.
constexpr int notch = 120;

} // namespace

PaletteView::PaletteView(QWidget* parent) : QGraphicsView(parent) {}

void PaletteView::setRowPitch(qreal rowPitch)
{
    pitch = rowPitch;
}

void PaletteView::wheelEvent(QWheelEvent* event)
{
    // The scroll bar's own step moves three lines a notch, which at the first window's size
    // passes over a whole block unseen, or leaves one cut in half.
    const QPoint delta = event->angleDelta();
    if (pitch <= 0 || event->modifiers() != Qt::NoModifier || delta.y() == 0 ||
        qAbs(delta.x()) > qAbs(delta.y())) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    pendingDelta += delta.y();
    const int steps = pendingDelta / notch;
    pendingDelta -= steps * notch;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - qRound(steps * pitch));
    event->accept();
}
