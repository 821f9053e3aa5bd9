#pragma once

#include <QGraphicsView>

class QWheelEvent;

// One page of the block palette: a column of blocks that the wheel scrolls one block a step.
class PaletteView : public QGraphicsView
{
public:
    explicit PaletteView(QWidget* parent = nullptr);

    // The distance from one block's top to the next one's.
    void setRowPitch(qreal pitch);
    qreal rowPitch() const { return pitch; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    qreal pitch = 0;
    // Eighths of a degree not yet scrolled: a fine wheel sends parts of a step.
    int pendingDelta = 0;
};
