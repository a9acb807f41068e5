#pragma once

#include <QSplitter>

class BRActivitySplitView;

// What the split view asks of the controller of its lower pane.
class BRActivitySplitViewDelegate {
public:
    virtual ~BRActivitySplitViewDelegate() = default;
    // The divider position to keep when something proposes another (a drag, a resize).
    virtual int constrainSplitPosition(BRActivitySplitView* splitView, int proposedPosition) = 0;
    // Lays the two panes out after the split view changed size.
    virtual void resizeSubviews(BRActivitySplitView* splitView) = 0;
};

// A source pane above, the activity pane below, with an invisible divider that the user cannot
// drag: the controller of the lower pane decides where it sits.
class BRActivitySplitView : public QSplitter {
    Q_OBJECT
public:
    explicit BRActivitySplitView(QWidget* parent = nullptr);

    BRActivitySplitViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(BRActivitySplitViewDelegate* delegate) { m_delegate = delegate; }

    // The divider's distance from the top: the height of the first pane.
    int dividerPosition() const;
    void setDividerPosition(int position);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BRActivitySplitViewDelegate* m_delegate = nullptr;
};
