/*
 * Keeps a sort order, shows it as the button's title and lets a popup menu change it. Menu choices
 * end in choose(), which stores one new descriptor and then notifies the bound object. Changes on
 * that object come back through its notify signal to followBoundValues(), which sets the property
 * here, and the equality test in setSortDescriptors() ends the round trip. Titles, the custom key
 * and comparators belong in place before an order is set, because their setters do not refresh the
 * button.
 */
#include "BRTableSortHeaderView.h"

#include "BRActivityRowView.h"
#include "BRSortHeaderButton.h"
#include "ContextMenu.h"
#include "FormattedText.h"
#include "Localization.h"

#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>

BRTableSortHeaderView::BRTableSortHeaderView(QWidget* parent)
    : QWidget(parent), m_backgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f)),
      m_separatorColor(QColor::fromRgbF(0.88f, 0.88f, 0.88f)), m_sortButton(new BRSortHeaderButton(this)) {
    // Matches the state at this point: no descriptors yet, which updateTitle() also treats as the
    // custom order.
    m_sortButton->setText(ls(QStringLiteral("Sort by Custom")));
    m_sortButton->sizeToFit();
    placeSortButton();
    connect(m_sortButton, &QAbstractButton::clicked, this, &BRTableSortHeaderView::buttonAction);
}

BRTableSortHeaderView::~BRTableSortHeaderView() {
    // Members are destroyed before the QObject base drops its connections, so the links are cut
    // here, while m_bindings still exists.
    for (const BindingRecord& record : std::as_const(m_bindings))
        disconnect(record.connection);
}

void BRTableSortHeaderView::setSortDescriptors(const QList<SortDescriptor>& descriptors) {
    if (descriptors == m_sortDescriptors)
        return;
    m_sortDescriptors = descriptors;
    // The title is updated before the signal, so a listener already finds the button in step with
    // the order.
    updateTitle();
    Q_EMIT sortDescriptorsChanged();
}

// Without descriptors the key is a null string, and sortIsAscending() then answers true.
QString BRTableSortHeaderView::sortAttribute() const {
    return m_sortDescriptors.isEmpty() ? QString() : m_sortDescriptors.first().key();
}

bool BRTableSortHeaderView::sortIsAscending() const {
    return m_sortDescriptors.isEmpty() ? true : m_sortDescriptors.first().ascending();
}

void BRTableSortHeaderView::updateTitle() {
    const QString attribute = sortAttribute();
    if (m_sortDescriptors.isEmpty() || attribute == m_customSortAttribute) {
        m_sortButton->setText(ls(QStringLiteral("Sort by Custom")));
    } else {
        const QString format = QStringLiteral("Sort by %@");
        // A key missing from m_localizedTitles gives an empty name here, so each attribute that
        // can appear in an order needs a title.
        m_sortButton->setText(
            FormattedText::format(format, ls(format), {m_localizedTitles.value(attribute)}));
    }
    // The position depends on the button's height, so placing comes after resizing.
    m_sortButton->sizeToFit();
    placeSortButton();
}

QMenu* BRTableSortHeaderView::menu() {
    auto* menu = new QMenu;
    const QString current = sortAttribute();
    // Also true with no order and no custom key set, since QString treats a null and an empty
    // string as equal.
    const bool customInForce = m_attributes.isEmpty() || current == m_customSortAttribute;
    const bool ascending = sortIsAscending();

    if (!m_customSortAttribute.isEmpty()) {
        QAction* custom = menu->addAction(ls(QStringLiteral("Custom")));
        custom->setData(m_customSortAttribute);
        custom->setCheckable(true);
        custom->setChecked(customInForce);
        // The menu owns the action the lambda captures, so the pointer is valid whenever the
        // action fires; passing this as context ends the connection if the bar goes first.
        connect(custom, &QAction::triggered, this, [this, custom] { changeSortAttribute(custom); });
        menu->addSeparator();
    }
    if (!m_attributes.isEmpty()) {
        for (const QString& attribute : std::as_const(m_attributes)) {
            QAction* item = menu->addAction(m_localizedTitles.value(attribute));
            item->setData(attribute);
            item->setCheckable(true);
            item->setChecked(attribute == current);
            connect(item, &QAction::triggered, this, [this, item] { changeSortAttribute(item); });
        }
        menu->addSeparator();
    }
    QAction* up = menu->addAction(ls(QStringLiteral("Ascending")));
    QAction* down = menu->addAction(ls(QStringLiteral("Descending")));
    up->setCheckable(true);
    down->setCheckable(true);
    up->setChecked(ascending);
    down->setChecked(!ascending);
    // Under the custom order the direction is fixed: both items have no action.
    up->setEnabled(!customInForce);
    down->setEnabled(!customInForce);
    if (!customInForce) {
        connect(up, &QAction::triggered, this, &BRTableSortHeaderView::sortAscending);
        connect(down, &QAction::triggered, this, &BRTableSortHeaderView::sortDescending);
    }
    return menu;
}

// The menu is built for each click, so its check marks show the order in force at that moment.
void BRTableSortHeaderView::buttonAction() {
    ContextMenu::popUp(menu(), ContextMenu::pointBelow(this), parentWidget());
}

void BRTableSortHeaderView::sortAscending() {
    choose(sortAttribute(), true);
}

void BRTableSortHeaderView::sortDescending() {
    choose(sortAttribute(), false);
}

void BRTableSortHeaderView::changeSortAttribute(QAction* item) {
    if (!item || item->data().isNull())
        return;
    const QString attribute = item->data().toString();
    // The custom order is set ascending; another attribute takes over the present direction, so
    // moving from one attribute sorted descending to the next stays descending.
    choose(attribute, attribute == m_customSortAttribute ? true : sortIsAscending());
}

void BRTableSortHeaderView::choose(const QString& attribute, bool ascending) {
    // An attribute with no entry gives an empty name, which selects the plain descriptor.
    const QString comparator = m_customSortSelectors.value(attribute);
    const SortDescriptor descriptor = comparator.isEmpty()
                                          ? SortDescriptor(attribute, ascending)
                                          : SortDescriptor::withComparator(attribute, ascending, comparator);
    // The order is stored before the bound object is notified. The second step runs even when the
    // choice equals the order in force.
    setSortDescriptors({descriptor});
    notifyObserversForBinding(QStringLiteral("sortDescriptors"));
}

void BRTableSortHeaderView::bind(const QString& binding, QObject* observable, const QString& keyPath,
                                 const QVariantMap& options) {
    // A name holds one binding at a time, so binding again replaces the old one, and a null
    // observable amounts to unbinding.
    unbind(binding);
    if (!observable)
        return;
    BindingRecord record{observable, keyPath, options, {}};
    const QMetaObject* meta = observable->metaObject();
    // The key path is looked up as a single property name; a dotted path is not followed. A
    // property without a notify signal is still bound and read below, but its later changes do not
    // trigger an update.
    const int index = meta->indexOfProperty(keyPath.toUtf8().constData());
    // The slot is found by its text signature, so renaming followBoundValues() without changing
    // this string breaks the link at run time, not at compile time.
    if (index >= 0 && meta->property(index).hasNotifySignal())
        record.connection = connect(observable, meta->property(index).notifySignal(), this,
                                    metaObject()->method(metaObject()->indexOfSlot("followBoundValues()")));
    // Inserted before the first read, because followBoundValues() walks m_bindings; the bar thus
    // takes over the object's current value at once.
    m_bindings.insert(binding, record);
    followBoundValues();
}

// The slot does not ask which object signalled, so one change refreshes all bindings.
void BRTableSortHeaderView::followBoundValues() {
    for (auto it = m_bindings.constBegin(); it != m_bindings.constEnd(); ++it) {
        // The QPointer turns null once the bound object is destroyed, and such a record is passed
        // over.
        if (!it->observable || it->keyPath.isEmpty())
            continue;
        const QVariant value = it->observable->property(it->keyPath.toUtf8().constData());
        // An invalid value means the object has no such property; the bar then keeps what it has.
        if (value.isValid())
            setProperty(it.key().toUtf8().constData(), value);
    }
}

void BRTableSortHeaderView::unbind(const QString& binding) {
    const auto it = m_bindings.find(binding);
    if (it == m_bindings.end())
        return;
    // The handle lives in the record, so this precedes the erase. For a binding made without a
    // notify signal the handle is empty and disconnect() just returns false.
    disconnect(it->connection);
    m_bindings.erase(it);
}

void BRTableSortHeaderView::notifyObserversForBinding(const QString& binding) {
    const auto it = m_bindings.constFind(binding);
    if (it == m_bindings.constEnd() || it->keyPath.isEmpty() || !it->observable)
        return;
    const QVariant value = property(it->keyPath.toUtf8().constData());
    // No value resets the bound property, as setting null on it would.
    it->observable->setProperty(it->keyPath.toUtf8().constData(), value.isValid() ? value : QVariant());
}

// Needed after a change of either height: in a bar 20 high, a button 14 high gets its top at 20 -
// 3 - 14 = 3.
void BRTableSortHeaderView::placeSortButton() {
    // 2 points in from the left and 3 up from the bottom edge.
    m_sortButton->move(2, height() - 3 - m_sortButton->height());
}

void BRTableSortHeaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSortButton();
}

void BRTableSortHeaderView::mousePressEvent(QMouseEvent* event) {
    // A click on the bar never drags the window.
    event->accept();
}

void BRTableSortHeaderView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The background goes first, since it would cover the lines drawn next.
    painter.fillRect(event->rect(), m_backgroundColor);
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_separatorColor);
    if (!m_sourceListStyle) {
        painter.fillRect(QRect(width() - 1, 0, 1, height()), m_separatorColor);
        return;
    }
    // Loaded at the first paint in source list style and shared by all bars; if loading fails, the
    // right edge stays without a divider.
    static const QImage divider(QStringLiteral(":/images/SourceListDividerR.png"));
    if (!divider.isNull())
        painter.drawImage(QRect(width() - 3, 0, 3, height()), divider);
}
