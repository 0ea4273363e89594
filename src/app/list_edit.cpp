/*
 * A line edit that, while Long() holds, does its own horizontal scrolling, painting and mouse
 * selection; QLineEdit still keeps the text, cursor and selection. The view is first_, the
 * leftmost character shown, and shift_, the pixels of it hidden left of TextArea(); paintEvent
 * updates both through KeepCursorInView before drawing, and PositionAt maps a mouse x back to a
 * position through the same two. The mouse handlers keep anchor_ and dragging_ from press to
 * release; otherwise each event goes to QLineEdit.
 */
#include "app/list_edit.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace corvane {
namespace {

// Qt's line edit keeps this much room between its contents rectangle and the text.
constexpr int kHorizontalMargin = 2;

// Ends a number for double-click selection; '-', '$' and 'x' are not separators, so all of -0x1f
// is taken.
bool Separator(QChar c) {
    return c == u',' || c == u';' || c == u'*' || c.isSpace();
}

} // namespace

ListEdit::ListEdit(QWidget* parent) : QLineEdit(parent) {
    // Qt's line edit repaints only around its own idea of the cursor; the view of a long
    // text moves with the cursor, so every change repaints the whole field.
    auto whole = [this] {
        if (Long()) update();
    };
    connect(this, &QLineEdit::cursorPositionChanged, this, whole);
    connect(this, &QLineEdit::selectionChanged, this, whole);
    connect(this, &QLineEdit::textChanged, this, whole);
}

QRect ListEdit::TextArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    // The one area that scrolling, painting and hit-testing all measure against.
    return r.adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

void ListEdit::KeepCursorInView() {
    // As Qt's line edit scrolls: a cursor left of the view starts it, one right of it
    // stands at its right edge; otherwise the view stays.
    const QString& t = text();
    const qsizetype cursor = cursorPosition();
    if (first_ > t.size()) first_ = 0, shift_ = 0;
    if (cursor < first_ || (cursor == first_ && shift_ > 0)) {
        first_ = cursor;
        shift_ = 0;
        return;
    }
    // From the cursor back, no further than the view is wide.
    const QFontMetricsF metrics(font());
    // One pixel short of the area, so the 1-pixel cursor drawn at the far right still falls inside
    // it.
    const double room = TextArea().width() - 1;
    double width = 0;
    qsizetype start = cursor;
    while (start > first_ && width <= room + shift_) width += metrics.horizontalAdvance(t[--start]);
    if (start == first_ && width - shift_ <= room) return;
    first_ = start;
    // With 10-pixel characters, room 100, the view at 0 and the cursor at 15, the walk stops at
    // start 4 with width 110; first_ becomes 4 with shift_ 10, and the loop below drops that
    // wholly hidden character, ending at first_ 5, shift_ 0, characters 5 to 14 filling the view.
    shift_ = width - room;
    for (double advance = metrics.horizontalAdvance(t[first_]); shift_ >= advance;
         advance = metrics.horizontalAdvance(t[first_])) {
        shift_ -= advance;
        ++first_;
    }
}

// Walks right from first_, starting shift_ pixels left of the area, and stops before the first
// character whose midpoint lies right of x; past the widget's width the last position reached is
// returned.
int ListEdit::PositionAt(int x) const {
    const QString& t = text();
    const QFontMetricsF metrics(font());
    double left = TextArea().left() - shift_;
    qsizetype i = std::min(first_, t.size());
    for (; i < t.size() && left < width(); ++i) {
        const double advance = metrics.horizontalAdvance(t[i]);
        if (x < left + advance / 2) break;
        left += advance;
    }
    return static_cast<int>(i);
}

void ListEdit::paintEvent(QPaintEvent* e) {
    if (!Long()) {
        drawn_ = text().size();
        QLineEdit::paintEvent(e);
        return;
    }
    KeepCursorInView();
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRect area = TextArea();
    const QFontMetricsF metrics(font());
    const QString& t = text();
    const double left = area.left() - shift_;
    // The characters in view; where the cursor and the selection fall among them.
    qsizetype end = first_;
    // The last character counted may start within the margin, to be cut off by the clip below.
    for (double x = left; end < t.size() && x <= area.right() + kHorizontalMargin; ++end)
        x += metrics.horizontalAdvance(t[end]);
    drawn_ = end - first_;
    // Vertically centred in whole pixels, as Qt places the line.
    const QFontMetrics whole(font());
    // The +1 rounds the centring up: an area 17 high and a font 14 high put the top 2 pixels down.
    const int top = area.top() + (area.height() - whole.height() + 1) / 2;
    const int baseline = top + whole.ascent();
    auto xOf = [&](qsizetype position) {
        // Positions outside the view are drawn at its edges, so a selection running past it is
        // banded only up to the border.
        const qsizetype at = std::clamp(position, first_, end);
        return left + metrics.horizontalAdvance(t.mid(first_, at - first_));
    };

    painter.setClipRect(area.adjusted(-kHorizontalMargin, 0, kHorizontalMargin, 0));
    painter.setFont(font());
    const QPalette& pal = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    painter.setPen(pal.color(group, QPalette::Text));
    painter.drawText(QPointF(left, baseline), t.mid(first_, end - first_));
    if (hasSelectedText()) {
        const qsizetype from = std::clamp<qsizetype>(selectionStart(), first_, end);
        const qsizetype to = std::clamp<qsizetype>(selectionEnd(), first_, end);
        if (to > from) {
            const QRectF band(QPointF(xOf(from), top), QPointF(xOf(to), top + metrics.height()));
            painter.fillRect(band, pal.color(group, QPalette::Highlight));
            painter.setPen(pal.color(group, QPalette::HighlightedText));
            painter.drawText(QPointF(band.left(), baseline), t.mid(from, to - from));
        }
    }
    if (hasFocus() && !isReadOnly()) {
        const double x = xOf(cursorPosition());
        painter.fillRect(QRectF(x, top, 1, metrics.height()), pal.color(group, QPalette::Text));
    }
}

void ListEdit::mousePressEvent(QMouseEvent* e) {
    if (!Long() || e->button() != Qt::LeftButton) {
        QLineEdit::mousePressEvent(e);
        return;
    }
    const int position = PositionAt(static_cast<int>(e->position().x()));
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift-click keeps the selection's end away from the cursor: with 3 to 8 selected and the
        // cursor at 3, anchor_ is 8.
        anchor_ = !hasSelectedText()                     ? cursorPosition()
                  : selectionStart() == cursorPosition() ? selectionEnd()
                                                         : selectionStart();
        // A negative length selects backwards from the anchor, leaving the cursor at the click.
        setSelection(anchor_, position - anchor_);
    } else {
        deselect();
        setCursorPosition(position);
        anchor_ = position;
    }
    dragging_ = true;
}

void ListEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!Long() || !dragging_) {
        QLineEdit::mouseMoveEvent(e);
        return;
    }
    const int position = PositionAt(static_cast<int>(e->position().x()));
    setSelection(anchor_, position - anchor_);
}

void ListEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (!Long() || !dragging_) {
        QLineEdit::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
}

void ListEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!Long() || e->button() != Qt::LeftButton) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    // The number under the mouse, between its separators.
    const QString& t = text();
    qsizetype from = PositionAt(static_cast<int>(e->position().x()));
    qsizetype to = from;
    while (from > 0 && !Separator(t[from - 1])) --from;
    while (to < t.size() && !Separator(t[to])) ++to;
    // Widens from the clicked position to the nearest separator on each side; a click between two
    // adjacent separators selects nothing.
    setSelection(static_cast<int>(from), static_cast<int>(to - from));
}

} // namespace corvane
