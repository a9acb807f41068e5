#pragma once

#include "SortDescriptor.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class BRSortHeaderButton;
class QAction;
class QMenu;

// The thin bar above a list whose one button, titled after the current order, pops up the sort
// choices: a custom order, the attributes offered and the direction. It keeps the chosen order
// and exchanges it, through the binding "sortDescriptors", with the list's array controller.
class BRTableSortHeaderView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QList<SortDescriptor> sortDescriptors READ sortDescriptors WRITE setSortDescriptors NOTIFY
                   sortDescriptorsChanged)
public:
    explicit BRTableSortHeaderView(QWidget* parent = nullptr);
    ~BRTableSortHeaderView() override;

    bool sourceListStyle() const { return m_sourceListStyle; }
    void setSourceListStyle(bool on) {
        m_sourceListStyle = on;
        update();
    }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) {
        m_backgroundColor = color;
        update();
    }
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor& color) {
        m_separatorColor = color;
        update();
    }

    // The attribute keys offered, in menu order, with their display titles.
    QStringList attributes() const { return m_attributes; }
    void setAttributes(const QStringList& attributes) { m_attributes = attributes; }
    QHash<QString, QString> localizedTitlesForAttributes() const { return m_localizedTitles; }
    void setLocalizedTitlesForAttributes(const QHash<QString, QString>& titles) {
        m_localizedTitles = titles;
    }
    // The key of the "Custom" order; empty when the bar offers none.
    QString customSortAttribute() const { return m_customSortAttribute; }
    void setCustomSortAttribute(const QString& key) { m_customSortAttribute = key; }
    // Attribute key to the name of the comparison its descriptors use (others use the default).
    QHash<QString, QString> customSortSelectors() const { return m_customSortSelectors; }
    void setCustomSortSelectors(const QHash<QString, QString>& selectors) {
        m_customSortSelectors = selectors;
    }

    // Only the first descriptor is read. Setting an equal order does not retitle the button.
    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);

    BRSortHeaderButton* sortButton() const { return m_sortButton; }

    // The sort menu, built anew (the caller owns it).
    QMenu* menu();
    // Pops the menu up just below the bar's lower left corner.
    void buttonAction();
    void sortAscending();
    void sortDescending();
    // The attribute comes from the chosen item; an item without one does nothing.
    void changeSortAttribute(QAction* item);

    // The bar follows the observable's property at the key path and, when the user chooses an
    // order, sets it there ("sortDescriptors" is the only binding in use).
    void bind(const QString& binding, QObject* observable, const QString& keyPath,
              const QVariantMap& options = {});
    void unbind(const QString& binding);
    bool isBound(const QString& binding) const { return m_bindings.contains(binding); }

    QString sortAttribute() const;
    bool sortIsAscending() const;

Q_SIGNALS:
    void sortDescriptorsChanged();

private Q_SLOTS:
    // Takes the bound objects' values (the standard direction of a binding).
    void followBoundValues();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct BindingRecord {
        QPointer<QObject> observable;
        QString keyPath;
        QVariantMap options;
        QMetaObject::Connection connection;
    };

    void updateTitle();
    void choose(const QString& attribute, bool ascending);
    void notifyObserversForBinding(const QString& binding);
    void placeSortButton();

    bool m_sourceListStyle = false;
    QColor m_backgroundColor;
    QColor m_separatorColor;
    QStringList m_attributes;
    QHash<QString, QString> m_localizedTitles;
    QString m_customSortAttribute;
    QHash<QString, QString> m_customSortSelectors;
    QList<SortDescriptor> m_sortDescriptors;
    BRSortHeaderButton* m_sortButton;
    QHash<QString, BindingRecord> m_bindings;
};
