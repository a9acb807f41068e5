/*
 * Requests the directory's categories, lists their titles and opens a podcast list for the
 * selected one. loadView builds the view and sends the first request through loadContentFrom; the
 * answer appends to m_categories and to the item model in step, so one row number serves both.
 * m_command holds the request in flight, and the callbacks compare against it before they touch
 * the page. openSelectedCategory prepares a hidden child list and pushes it from that list's
 * finish block, so the list must have its block before its view is loaded.
 */
#include "BRDirectoryGenresViewController.h"

#include "BRApplication.h"
#include "BRDirectoryListViewController.h"
#include "OperationQueue.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QVBoxLayout>

BRDirectoryGenresViewController::BRDirectoryGenresViewController(QWidget* parent) : BRDirectoryPage(parent) {}

BRDirectoryGenresViewController* BRDirectoryGenresViewController::viewController(QWidget* parent) {
    return new BRDirectoryGenresViewController(parent);
}

// A command still held here has had no answer yet, so its beginLoading() is still open;
// endLoading() closes it, as the two callbacks do otherwise.
BRDirectoryGenresViewController::~BRDirectoryGenresViewController() {
    if (m_command) {
        m_command->cancel();
        endLoading();
    }
}

void BRDirectoryGenresViewController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("genresList"));
    m_model = new QStandardItemModel(this);
    m_tableView->setModel(m_model);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setStyleSheet(QStringLiteral("QListView::item { padding: 6px; }"));
    layout->addWidget(messageLabel());
    layout->addWidget(m_tableView, 1);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BRDirectoryGenresViewController::openSelectedCategory);
    // Comes last because the answer appends to m_model, which has to exist by then.
    loadContentFrom(0);
}

std::optional<qint64> BRDirectoryGenresViewController::categoryIdFromValue(const QVariant& value) {
    // Branches on the stored type instead of calling toLongLong() on everything, which would turn
    // unusable text into 0 and round fractions.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // JSON numbers arrive as doubles: only whole numbers in range are ids.
        const double number = value.toDouble();
        if (number != double(qint64(number)) || number > 9.0e15 || number < -9.0e15)
            return std::nullopt;
        // 12.0 gives 12, while 12.5 gives no id. The limit of 9.0e15 lies below 2^53, so the whole
        // numbers accepted are exact as doubles.
        return qint64(number);
    }
    case QMetaType::QString: {
        // At most 18 digits always fit a qint64, so the conversion below cannot overflow. "-42"
        // gives -42; "+42", "4 2" and "" give no id.
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        return text.toLongLong();
    }
    default:
        return std::nullopt;
    }
}

void BRDirectoryGenresViewController::loadContentFrom(qint64 start) {
    QVariantMap arguments{{QStringLiteral("start"), start}, {QStringLiteral("limit"), JCommand::kLimit}};
    if (!language().isEmpty())
        arguments.insert(QStringLiteral("languages"), language());
    auto command = std::make_shared<JCommand>(JCommand::kCategories, arguments);
    QPointer<BRDirectoryGenresViewController> self(this);
    // A raw pointer, used just to compare identities: a shared pointer captured in the command's
    // own block would keep the command alive through itself.
    JCommand* sent = command.get();
    command->setDidReturnWithObjectBlock([self, sent](const QVariant& answer) {
        if (!self || self->m_command.get() != sent)
            return;
        self->setMessage({});
        const QVariantList categories = answer.toMap().value(QStringLiteral("categories")).toList();
        for (const QVariant& value : categories) {
            QVariantMap category = value.toMap();
            // A category whose id is no integer cannot be asked for; it is left out.
            const std::optional<qint64> id = categoryIdFromValue(category.value(QStringLiteral("id")));
            if (!id)
                continue;
            category.insert(QStringLiteral("id"), *id);
            // Counted before the append, so indexes start at 1 and run on over later answers: with
            // 20 categories held, the next gets 21. Skipped categories use up no index.
            category.insert(QStringLiteral("index"), self->m_categories.size() + 1);
            self->m_categories << category;
            auto* item = new QStandardItem(category.value(QStringLiteral("title")).toString());
            self->m_model->appendRow(item);
        }
        self->m_command.reset();
        self->endLoading();
    });
    command->setDidReturnWithErrorBlock([self, sent](const Error& error) {
        if (!self || self->m_command.get() != sent)
            return;
        self->setMessage(directoryUnreachableMessage(error));
        self->m_command.reset();
        self->endLoading();
    });
    // Set before queueing, since a callback that does not find its command here drops the answer.
    m_command = command;
    beginLoading();
    BRApplication::sharedApplication()->mainQueue()->addOperation(command);
}

void BRDirectoryGenresViewController::openSelectedCategory() {
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    // Clearing the selection after a push also emits selectionChanged; that call ends here.
    if (selected.isEmpty())
        return;
    const QVariantMap category = m_categories.value(selected.first().row());
    // A former list that is still a child of this page is discarded here; one that has been given
    // another parent is left alone.
    if (m_listController && m_listController->parentWidget() == this)
        m_listController->deleteLater();
    auto* list = BRDirectoryListViewController::viewController(this);
    m_listController = list;
    list->hide();
    list->setTitle(category.value(QStringLiteral("title")).toString());
    list->setApiCommand(JCommand::kCategories);
    list->setCategoryId(category.value(QStringLiteral("id")).toLongLong());
    list->setLanguage(language());
    list->setSheetController(sheetController());
    list->setNavigationController(navigationController());
    list->setGeometry(0, 0, 300, 300);
    QPointer<BRDirectoryGenresViewController> self(this);
    QPointer<BRDirectoryListViewController> made(list);
    list->setDidFinishLoading([self, made] {
        // deleteLater() keeps a replaced list alive for a while, so it can still finish loading.
        // Comparing with m_listController keeps it from being pushed over the newer choice.
        if (!self || !made || self->m_listController != made || !self->navigationController())
            return;
        self->navigationController()->pushViewController(made, true, [self] {
            // With the selection cleared, choosing the same category again counts as a change and
            // opens it again.
            if (self)
                self->m_tableView->clearSelection();
        });
    });
    list->loadViewIfNeeded();
}
