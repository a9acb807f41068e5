/*
 * Computes pane, player and toolbar geometry from plain numbers, without keeping any state. A
 * divider drag is first limited by dividerPosition and then applied by moveDivider, while
 * resizeSubviews handles a change of the whole split view. The two string functions turn frames
 * into text and back.
 */
#include "BRWindowLayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

double BRWindowLayout::constrainMinCoordinate(double proposed, int dividerIndex, const Frames& frames) {
    if (dividerIndex == 0)
        return kSourcePaneMinimum;
    // Taken from the first pane's width: 250 wide gives a minimum of 450 for the second divider.
    if (dividerIndex == 1)
        return frames[0].width() + kEpisodePaneMinimum;
    return proposed;
}

double BRWindowLayout::constrainMaxCoordinate(double proposed, int dividerIndex, const Frames& frames,
                                              double splitWidth) {
    // The episode list's right edge stays put, so its minimum is measured back from there: an edge
    // at 650 lets the first divider reach 450.
    if (dividerIndex == 0)
        return frames[1].x() + frames[1].width() - kEpisodePaneMinimum;
    if (dividerIndex == 1)
        return splitWidth - kShowNotesMinimum;
    return proposed;
}

// The order of max and min decides which limit wins. With a first pane of 250 and a split width of
// 600, the second divider's limits are 450 and 300, and the result is 450.
double BRWindowLayout::dividerPosition(double proposed, int dividerIndex, const Frames& frames,
                                       double splitWidth) {
    const double lo = constrainMinCoordinate(proposed, dividerIndex, frames);
    const double hi = constrainMaxCoordinate(proposed, dividerIndex, frames, splitWidth);
    // A window too small for both limits keeps the lower one, as the split view does.
    return std::max(lo, std::min(proposed, hi));
}

BRWindowLayout::Frames BRWindowLayout::moveDivider(const Frames& frames, int dividerIndex, double position) {
    if (dividerIndex < 0 || dividerIndex > 1)
        return frames;
    Frames out = frames;
    QRectF& left = out[dividerIndex];
    QRectF& right = out[dividerIndex + 1];
    // Read before x changes, because the right pane's far edge must stay fixed. Panes at 0–200 and
    // 200–600 with the divider moved to 250 become 250 and 350 wide.
    const double rightEdge = right.x() + right.width();
    left.setWidth(std::max(0.0, position - left.x()));
    right.setX(position);
    right.setWidth(std::max(0.0, rightEdge - position));
    return out;
}

BRWindowLayout::Frames BRWindowLayout::resizeSubviews(const Frames& frames, const QSizeF& bounds) {
    const double width = bounds.width();
    const double height = bounds.height();
    double w0 = frames[0].width();
    double w1 = frames[1].width();
    double w2;
    const double rest = width - w1 - w0;
    if (rest > kShowNotesMinimum) {
        w2 = rest;
    } else {
        // The show notes get their minimum and the wider pane pays. For widths 250 and 400 in 900,
        // available is 600, so the second pane shrinks to 350 and the notes get 300.
        const double available = width - kShowNotesMinimum;
        if (w0 > w1) {
            w0 = std::trunc(available - w1);
        } else if (w1 > w0) {
            w1 = std::trunc(available - w0);
        } else {
            w0 = std::trunc(available / 2);
            w1 = std::trunc(available - w0);
        }
        // Recomputed from the total, so the fractions cut off by trunc go to the show notes and
        // the three widths still add up.
        w2 = width - w1 - w0;
    }
    Frames out;
    out[0] = QRectF(frames[0].x(), frames[0].y(), w0, height);
    out[1] = QRectF(out[0].x() + w0, frames[1].y(), w1, height);
    out[2] = QRectF(out[1].x() + w1, frames[2].y(), w2, height);
    return out;
}

double BRWindowLayout::minimumWindowWidth(double selectorBarX, double toolbarWidth) {
    return selectorBarX + 20 + 300 + 220 + toolbarWidth;
}

QSizeF BRWindowLayout::constrainWindowSize(const QSizeF& proposed, double selectorBarX, double toolbarWidth) {
    return QSizeF(std::max(minimumWindowWidth(selectorBarX, toolbarWidth), proposed.width()),
                  proposed.height());
}

// Reports a change only when the current form is the wrong one, so repeated calls at the same
// width give None once the switch is made. At exactly 520 the full player applies.
BRWindowLayout::PlayerChange BRWindowLayout::playerChange(double freeWidth, bool showsMinimal) {
    if (freeWidth < kMinimalPlayerThreshold && !showsMinimal)
        return PlayerChange::ShowMinimal;
    if (freeWidth >= kMinimalPlayerThreshold && showsMinimal)
        return PlayerChange::ShowFull;
    return PlayerChange::None;
}

// Rounds down to a whole point: a 400 wide player in a 1001 wide window gets 300, unless leftLimit
// is larger.
double BRWindowLayout::playerX(double windowWidth, double playerWidth, double leftLimit) {
    const float centred = std::floor(float((windowWidth - playerWidth) * 0.5));
    return std::max(double(centred), leftLimit);
}

double BRWindowLayout::toolbarX(double titleBarX, double titleBarWidth, double toolbarWidth,
                                double rightMargin) {
    return titleBarX + titleBarWidth - toolbarWidth - rightMargin;
}

QString BRWindowLayout::stringFromRect(const QRectF& rect) {
    // Seventeen significant digits are enough for a double to be read back unchanged.
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x(), 0, 'g', 17)
        .arg(rect.y(), 0, 'g', 17)
        .arg(rect.width(), 0, 'g', 17)
        .arg(rect.height(), 0, 'g', 17);
}

// Reads the numbers and ignores the braces and commas around them. Exactly four are required:
// fewer, or a fifth, give nullopt rather than a partly filled frame.
std::optional<QRectF> BRWindowLayout::rectFromString(const QString& text) {
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(?:\\.[0-9]*)?(?:[eE][-+]?[0-9]+)?"));
    double values[4];
    int count = 0;
    auto it = number.globalMatch(text);
    while (it.hasNext() && count < 4)
        values[count++] = it.next().captured().toDouble();
    if (count < 4 || it.hasNext())
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}
