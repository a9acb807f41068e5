#pragma once

#include "BRWindowLayout.h"

#include <QWidget>

#include <array>

class BRMainSplitView;

// What the split view asks of its owner: how to lay out its panes and where dividers may go.
class BRSplitViewDelegate {
public:
    virtual ~BRSplitViewDelegate() = default;
    virtual void splitViewResizeSubviews(BRMainSplitView* splitView, const QSize& oldSize) = 0;
    virtual double splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed,
                                                   int dividerIndex) = 0;
    virtual double splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed,
                                                   int dividerIndex) = 0;
    virtual void splitViewDidResizeSubviews(BRMainSplitView* splitView) = 0;
};

// The three-pane split view of the main window: source pane | episode list | show notes. Its
// dividers take no space (a thin grip over each pane edge lets the user drag them), no pane
// collapses, and a mouse-down on the split view itself moves the window.
class BRMainSplitView : public QWidget {
    Q_OBJECT
public:
    explicit BRMainSplitView(QWidget* parent = nullptr);

    static constexpr double dividerThickness() { return 0; }
    bool mouseDownCanMoveWindow() const { return true; }
    bool canCollapseSubview(int) const { return false; }

    QWidget* subview(int index) const { return m_subviews[index]; }
    BRWindowLayout::Frames frames() const;
    // The frames with the widths the first two panes were last given (set or dragged): a pane a
    // narrow window squeezed gets its width back as the window grows.
    BRWindowLayout::Frames preferredFrames() const;
    // Sets the panes' frames as given (no rule applied) and tells the delegate they changed.
    void setFrames(const BRWindowLayout::Frames& frames);
    void setFrame(int index, const QRectF& frame);
    // Moves divider 0 or 1 to a position within the delegate's limits.
    void setPosition(double position, int dividerIndex);

    void setDelegate(BRSplitViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeGrips();
    void didResizeSubviews();

    std::array<QWidget*, 3> m_subviews{};
    std::array<QWidget*, 2> m_grips{};
    BRSplitViewDelegate* m_delegate = nullptr;
    bool m_hasLaidOut = false;
    std::array<double, 2> m_preferredWidths{-1, -1};
};
