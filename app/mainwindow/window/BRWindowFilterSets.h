#pragma once

#include "BRWindowFilterState.h"

#include <QList>
#include <QObject>
#include <QString>

class ArrayController;
class BRFilterBar;
class QLineEdit;
class UIManager;

// The main window's filter sets: its filter bar (the main one while no other is), the set applied
// by name or as it is, kept across launches, and the toolbar's search field bound to the bar's
// search query.
class BRWindowFilterSets : public QObject {
    Q_OBJECT
public:
    explicit BRWindowFilterSets(QObject* parent = nullptr);
    ~BRWindowFilterSets() override;

    BRFilterBar* filterBar() const { return m_filterBar; }
    // A predefined set applied by name (none: the "default" set, and no name).
    QString filterSetName() const { return m_state.filterSetName(); }
    void setFilterSetName(const QString& name);
    void setFilterSet(const BRViewFilterSet& set) { m_state.setFilterSet(set); }
    void saveUserInterfaceState() { m_state.saveUserInterfaceState(); }
    void restoreUserInterfaceState();
    // The predefined sets; the shared interface manager unless another is set before the lists
    // are followed.
    void setUIManager(UIManager* manager) { m_state.setUIManager(manager); }
    // The lists a set applies to: the subscriptions and the episode tables.
    void followLists(ArrayController* feeds, const QList<ArrayController*>& episodeLists);
    // The field's text is the filter bar's search query, both ways.
    void bindSearchField(QLineEdit* searchField);

Q_SIGNALS:
    void filterSetNameChanged();

private:
    BRFilterBar* m_filterBar;
    BRWindowFilterState m_state;
};
