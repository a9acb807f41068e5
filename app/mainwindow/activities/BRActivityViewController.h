#pragma once

#include "BRActivityManager.h"
#include "BRActivitySplitView.h"

#include <QObject>
#include <QPointer>

class BRActivityBackgroundView;
class BRActivityTableView;
class BRSourceListLabelTextFieldCell;
class QVariantAnimation;

// The strip at the foot of a source pane that lists the running activities. Hidden while nothing
// runs, it grows by one 30-point row per activity (plus its 30-point heading), sliding the
// divider of its split view with an animation; the user cannot move that divider.
class BRActivityViewController : public QObject, public BRActivitySplitViewDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    // A controller of the shared activity list.
    static BRActivityViewController* viewController(QObject* parent = nullptr);
    // With a list of its own (tests); none means the shared list.
    explicit BRActivityViewController(BRActivityManager* activityManager = nullptr,
                                      QObject* parent = nullptr);
    ~BRActivityViewController() override;

    BRActivityManager* activityManager() const { return m_activityManager; }

    // Set by the embedding pane before the view loads; the pane becomes its second subview.
    BRActivitySplitView* activitySplitView() const { return m_activitySplitView; }
    void setActivitySplitView(BRActivitySplitView* splitView);

    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QWidget* activityViewShadowView() const { return m_activityViewShadowView; }
    BRActivityTableView* activitesTableView() const { return m_activitesTableView; }
    BRSourceListLabelTextFieldCell* headingField() const { return m_headingField; }

    bool splitViewAnimating() const { return m_splitViewAnimating; }
    // "ACTIVITY", translated.
    QString localizedHeader() const;

    // 0 with no activity, else 30 + 30 per activity.
    int activityPaneHeight() const;
    void layoutSubviews();

    int animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }

    int constrainSplitPosition(BRActivitySplitView* splitView, int proposedPosition) override;
    void resizeSubviews(BRActivitySplitView* splitView) override;
    bool canCollapseSubview(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void activitiesDidChange();
    void moveDivider(int position, bool animated);
    void placeShadowView();

    QPointer<BRActivityManager> m_activityManager;
    QPointer<BRActivitySplitView> m_activitySplitView;
    BRActivityBackgroundView* m_view = nullptr;
    QPointer<QWidget> m_activityViewShadowView;
    BRActivityTableView* m_activitesTableView = nullptr;
    BRSourceListLabelTextFieldCell* m_headingField = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_splitViewAnimating = false;
    int m_animationDuration = 200;
};
