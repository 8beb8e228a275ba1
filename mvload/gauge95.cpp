#include "mvload/gauge95.h"

#include <QPainter>
#include <QStyleOptionFrame>
#include <qdrawutil.h>

TGauge95::TGauge95(QWidget* parent) : QWidget(parent) {}

void TGauge95::SetBoxCount(int count)
{
    m_boxCount = qMax(0, count);
    update();
}

void TGauge95::SetProgress(int progress)
{
    m_progress = progress;
    update();
}

void TGauge95::SetMaxValue(int maxValue)
{
    m_maxValue = maxValue;
    update();
}

int TGauge95::FilledBoxes() const
{
    if (m_maxValue <= 0 || m_progress <= 0)
        return 0;
    const qint64 filled = qint64(m_progress) * m_boxCount / m_maxValue;
    return int(qMin<qint64>(filled, m_boxCount));
}

void TGauge95::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    qDrawShadePanel(&painter, rect(), palette(), true, 1, &palette().brush(QPalette::Base));
    const int count = FilledBoxes();
    if (m_boxCount <= 0 || count == 0)
        return;
    const int gap = 2;
    const QRect inside = rect().adjusted(3, 3, -3, -3);
    const double pitch = double(inside.width() + gap) / m_boxCount;
    const QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < count; i++) {
        const int left = inside.left() + int(i * pitch);
        const int right = inside.left() + int((i + 1) * pitch) - gap;
        painter.fillRect(QRect(QPoint(left, inside.top()), QPoint(right - 1, inside.bottom())), color);
    }
}
