#pragma once

#include "ArrayController.h"
#include "BRViewFilterSet.h"
#include "UIManager.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class BRFilterBar;

// The main window's filter state: applying a view filter set to the filter bar and the lists,
// applying predefined sets by name, and keeping the state across launches under the user
// default "FilterSet". Stored data is decoded as untrusted (see BRViewFilterSet), and a name
// that names no predefined set applies "default".
class BRWindowFilterState {
public:
    BRWindowFilterState(BRFilterBar* filterBar, UIManager* uiManager);
    void setUIManager(UIManager* uiManager) { m_uiManager = uiManager; }
    UIManager* uiManager() const { return m_uiManager; }

    // The subscriptions' array controller, and the episode tables' controllers rearranged after a set is
    // applied.
    void setFeedArrayController(ArrayController* controller) { m_feedController = controller; }
    void setEpisodeArrayControllers(const QList<ArrayController*>& controllers);

    QString filterSetName() const { return m_filterSetName; }
    // Applies the predefined set of that name (null, or a name without a set: "default"); nothing
    // when the name is the current one. Answers whether it changed anything.
    bool setFilterSetName(const QString& name);
    void setFilterSet(const BRViewFilterSet& set) { applyViewFilterSet(set); }
    void clearFilterSet() { setFilterSetName(QString()); }

    // The filter bar's state, the subscriptions' sort and the applied name.
    BRViewFilterSet currentSet() const;
    void saveUserInterfaceState() const;
    void restoreUserInterfaceState();

    // The filter button's title for a set name; empty for none or an unknown name.
    static QString localizedTitleForSetName(const QString& name);
    // The titles of every predefined filter set, translated.
    static QStringList localizedTitles();

private:
    void applyViewFilterSet(const BRViewFilterSet& set);
    QPointer<BRFilterBar> m_filterBar;
    QPointer<UIManager> m_uiManager;
    QPointer<ArrayController> m_feedController;
    QList<QPointer<ArrayController>> m_episodeControllers;
    QString m_filterSetName;
};
