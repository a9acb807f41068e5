#pragma once

#include "BRActivity.h"
#include "BRViewFilterSet.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <optional>

// Keeps the view filter sets: the predefined ones shipped as the resource
// "PredefinedViewFilters.plist" (name to set data) and the custom ones stored in
// "CustomViewFilterSets.plist" in the documents folder. Main thread only.
class UIManager : public QObject {
    Q_OBJECT
public:
    static UIManager* sharedManager();
    // For tests: a manager over other files.
    UIManager(const QString& predefinedResourcePath, const QString& customSetsPath,
              QObject* parent = nullptr);

    // Name to set data; empty when the resource is missing or not a dictionary.
    QVariantMap predefinedViewFilters() const { return m_predefined; }
    void setPredefinedViewFilters(const QVariantMap& sets) { m_predefined = sets; }
    // The predefined set of that name, decoded; nothing when there is no such readable set.
    std::optional<BRViewFilterSet> predefinedViewFilterSet(const QString& name) const;

    QList<BRViewFilterSet> viewFilterSets() const { return m_sets; }
    QList<BRViewFilterSet>& mutableViewFilterSets() { return m_sets; }
    void setMutableViewFilterSets(const QList<BRViewFilterSet>& sets) { m_sets = sets; }

    void addViewFilterSet(const BRViewFilterSet& set);
    // Removes every entry equal to the set.
    void removeViewFilterSet(const BRViewFilterSet& set);
    void replaceAllViewFilterSetsWithObjectsInArray(const QList<BRViewFilterSet>& sets);

    BRActivity* activity() const { return m_activity; }
    void setActivity(BRActivity* activity) { m_activity = activity; }

Q_SIGNALS:
    void viewFilterSetsWillChange();
    void viewFilterSetsChanged();

private:
    UIManager();
    void loadPredefined(const QString& path);
    void restoreCustomFilterSets();
    void saveCustomFilterSets();

    QVariantMap m_predefined;
    QList<BRViewFilterSet> m_sets;
    QPointer<BRActivity> m_activity;
    QString m_customSetsPath;
};
