/*
 * Shows the sharing services in a sorted list beside the controls of the selected one: its switch,
 * its account line with a sign-in button and its own settings view. Switches and accounts are not
 * copied here but asked of the sharing manager each time. Clicks go to the manager; selection
 * changes, account notifications and availability signals lead to layoutSubviews(), which refills
 * the detail side. m_services and the list rows share one order, so a row number serves as index
 * into both.
 */
#include "BRSharingPreferencesController.h"

#include "BRAccountStore.h"
#include "BRSharingManager.h"
#include "HVDrawing.h"
#include "HVWindow.h"
#include "Localization.h"
#include "NotificationCenter.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kGrey = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
constexpr int kLogoSize = 24;

// A grey rounded outline around the name's first letter, for a service that brings no logo; drawn
// as a shape only, so that its white copy on a selected row still shows the letter.
QImage placeholderLogo(const QString& name) {
    constexpr qreal scale = 2;
    QImage image(int(kLogoSize * scale), int(kLogoSize * scale), QImage::Format_ARGB32_Premultiplied);
    // The bitmap is 48 by 48 pixels, but with a ratio of 2 the painter works in 24 by 24 units, so
    // the figures below are in points and stay sharp on dense screens.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x70, 0x75, 0x7d);
    p.setPen(QPen(grey, 1.5));
    p.setBrush(Qt::NoBrush);
    // The 1.5 inset leaves room for the pen, which reaches 0.75 past the edge: the outline runs
    // from 0.75 to 23.25 within the 24 units.
    const QRectF square(1.5, 1.5, kLogoSize - 3, kLogoSize - 3);
    p.drawRoundedRect(square, 5, 5);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(grey);
    p.drawText(square, Qt::AlignCenter, name.left(1).toUpper());
    return image;
}

} // namespace

QImage BRSharingPreferencesTableCellView::image(const QImage& logo, const QString& name, bool selected) {
    const QImage shown = logo.isNull() ? placeholderLogo(name) : logo;
    if (!selected)
        return shown;
    return imageWithShadow(imageWithColor(shown, Qt::white),
                           HVShadow{QColor::fromRgbF(0, 0, 0, 0.8), QPointF(0, 1), 2});
}

QColor BRSharingPreferencesTableCellView::textFieldTextColor(bool selected, bool serviceEnabled) {
    // Selection wins over the switch: the row of a switched-off service is white while selected,
    // grey otherwise.
    if (selected)
        return Qt::white;
    return serviceEnabled ? QColor(Qt::black) : kGrey;
}

void BRSharingPreferencesTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    if (selected)
        painter->drawImage(r, HVSelectionImage(HVWindowIsInBackground(option.widget)));
    const QImage logo = image(index.data(Qt::DecorationRole).value<QImage>(),
                              index.data(Qt::DisplayRole).toString(), selected);
    const QRect logoRect(r.left() + 8, r.top() + (r.height() - kLogoSize) / 2, kLogoSize, kLogoSize);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(logoRect, logo);
    // QRect::right() is the last pixel inside, hence the odd numbers. For a row from 0 to 179 the
    // logo covers 8 to 31 and the text 40 to 174, which leaves 8 between them and 5 at the right
    // edge.
    const QRect textRect(logoRect.right() + 9, r.top(), r.right() - logoRect.right() - 13, r.height());
    const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    painter->setFont(option.font);
    if (selected) {
        // The name's shadow: one point below, black.
        painter->setPen(Qt::black);
        painter->drawText(textRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    painter->setPen(textFieldTextColor(selected, index.data(ServiceEnabledRole).toBool()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}

QSize BRSharingPreferencesTableCellView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(160, 32);
}

QString BRSharingPreferencesController::toolbarItemLabel() {
    return ls(QStringLiteral("Sharing"));
}

BRSharingPreferencesController::BRSharingPreferencesController(BRSharingManager* sharingManager,
                                                               QWidget* parent)
    : QWidget(parent), m_sharingManager(sharingManager) {
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("services"));
    // The view does not own its delegate, so the list is made its parent to delete it.
    m_list->setItemDelegate(new BRSharingPreferencesTableCellView(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFixedWidth(180);
    m_enabled = new QCheckBox(ls(QStringLiteral("Enabled")), this);
    m_account = new QLabel(this);
    m_signButton = new QPushButton(this);
    // A line of its own height above the service's settings, whatever their size.
    m_separator = new QFrame(this);
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_separator->setFixedHeight(5);
    m_separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_servicePreferencesHostView = new QWidget(this);
    m_servicePreferencesHostView->setLayout(new QVBoxLayout);
    m_servicePreferencesHostView->layout()->setContentsMargins(0, 0, 0, 0);

    auto* accountRow = new QHBoxLayout;
    accountRow->addWidget(m_account, 1);
    accountRow->addWidget(m_signButton);
    // The service's side takes the width, whatever of it is shown.
    auto* detailView = new QWidget(this);
    detailView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Room for the services' own settings, which come in only when their service is selected.
    detailView->setMinimumWidth(340);
    auto* detail = new QVBoxLayout(detailView);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->addWidget(m_enabled);
    detail->addLayout(accountRow);
    detail->addWidget(m_separator);
    detail->addWidget(m_servicePreferencesHostView);
    detail->addStretch();
    auto* layout = new QHBoxLayout(this);
    // Tall enough for the services that come with the program, without scrolling.
    setMinimumHeight(360);
    layout->addWidget(m_list);
    layout->addWidget(detailView, 1);

    connect(m_list, &QListWidget::currentRowChanged, this, [this] { layoutSubviews(); });
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (on != serviceEnabled())
            setServiceEnabled(on);
    });
    connect(m_signButton, &QPushButton::clicked, this, &BRSharingPreferencesController::toggleSignInOut);
    // Account lines follow the store: a sign-in finished elsewhere, a share that signed out.
    NotificationCenter::defaultCenter().addObserver(this, kAccountStoreAccountsDidChangeNotification,
                                                    [this](const Notification&) { layoutSubviews(); });
    if (m_sharingManager)
        connect(m_sharingManager, &BRSharingManager::serviceAvailabilityChanged, this, [this] {
            updateRowColors();
            layoutSubviews();
        });
    reloadServices();
}

// A QWidget deletes its children, so a settings view still embedded must be taken out before the
// base destructor runs.
BRSharingPreferencesController::~BRSharingPreferencesController() {
    // The services keep their settings views.
    if (m_embedded)
        m_embedded->setParent(nullptr);
}

void BRSharingPreferencesController::reloadServices() {
    m_services = m_sharingManager ? m_sharingManager->services() : QList<QObject*>();
    // Names that differ only in case count as equal and keep the manager's load order.
    std::stable_sort(m_services.begin(), m_services.end(), [](QObject* a, QObject* b) {
        return BRSharingManager::service(a)->name().compare(BRSharingManager::service(b)->name(),
                                                            Qt::CaseInsensitive) < 0;
    });
    QObject* selected = m_list->currentRow() >= 0 ? selectedService() : nullptr;
    // clear() and setCurrentRow() would otherwise set off layoutSubviews() through
    // currentRowChanged, partly on an unfinished list; it runs once at the end instead.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (QObject* object : m_services) {
        BRSharingService* service = BRSharingManager::service(object);
        auto* row = new QListWidgetItem(service->name(), m_list);
        row->setData(Qt::DecorationRole, service->logo());
    }
    // The list shows which service the controls are for: the one selected before, else the first.
    const int row = int(m_services.indexOf(selected));
    m_list->setCurrentRow(row >= 0 ? row : (m_services.isEmpty() ? -1 : 0));
    updateRowColors();
    layoutSubviews();
}

void BRSharingPreferencesController::updateRowColors() {
    for (int row = 0; row < m_list->count() && row < m_services.size(); ++row) {
        const bool enabled = m_sharingManager && m_sharingManager->isEnabledForService(m_services[row]);
        m_list->item(row)->setData(BRSharingPreferencesTableCellView::ServiceEnabledRole, enabled);
        m_list->item(row)->setForeground(
            BRSharingPreferencesTableCellView::textFieldTextColor(false, enabled));
    }
}

QList<QObject*> BRSharingPreferencesController::services() const {
    return m_services;
}

// Without a current row this is the first service, and null when there are none, so callers have
// to allow for null.
QObject* BRSharingPreferencesController::selectedService() const {
    const int row = m_list->currentRow();
    if (row >= 0 && row < m_services.size())
        return m_services[row];
    return m_services.value(0);
}

// A service that is not in the list gives index -1, which clears the current row;
// selectedService() then answers with the first service.
void BRSharingPreferencesController::selectService(QObject* service) {
    m_list->setCurrentRow(int(m_services.indexOf(service)));
}

bool BRSharingPreferencesController::serviceEnabled() const {
    QObject* service = selectedService();
    return service && m_sharingManager && m_sharingManager->isEnabledForService(service);
}

void BRSharingPreferencesController::setServiceEnabled(bool enabled) {
    if (QObject* service = selectedService(); service && m_sharingManager)
        m_sharingManager->setEnabled(enabled, service);
}

// Decided by the account-name facet, not by the authentication method. qobject_cast of null gives
// null, so the answer is also true with no service, and layoutSubviews() hides the account row.
bool BRSharingPreferencesController::authenticationNotAvailable() const {
    return !qobject_cast<BRSharingAccountName*>(selectedService());
}

// Empty without the account-name facet. Otherwise a signed-in service gives its user's name, or
// the text for "unknown" when that name is empty, and a service without an account gives "not
// authorized", whatever name it might report.
QString BRSharingPreferencesController::account() const {
    QObject* service = selectedService();
    auto* named = qobject_cast<BRSharingAccountName*>(service);
    if (!named)
        return {};
    if (m_sharingManager && m_sharingManager->hasAccount(service)) {
        const QString name = named->accountName();
        return name.isEmpty() ? ls(QStringLiteral("unknown")) : name;
    }
    return ls(QStringLiteral("not authorized"));
}

// Mirrors the cases in account(): a real name takes the normal text colour, the two substitute
// texts are grey. The two methods must change together.
QColor BRSharingPreferencesController::accountTextColor() const {
    QObject* service = selectedService();
    auto* named = qobject_cast<BRSharingAccountName*>(service);
    if (!named ||
        (m_sharingManager && m_sharingManager->hasAccount(service) && !named->accountName().isEmpty()))
        return palette().color(QPalette::WindowText);
    return kGrey;
}

// Uses the same test as toggleSignInOut(), so the title tells what a click does.
QString BRSharingPreferencesController::signoutButtonTitle() const {
    return m_sharingManager && m_sharingManager->hasAccount(selectedService())
               ? ls(QStringLiteral("Sign Out"))
               : ls(QStringLiteral("Sign In"));
}

// isHidden() reports the flag set by layoutSubviews(), so the answer holds even before the window
// is shown, when isVisible() would still be false.
bool BRSharingPreferencesController::separatorShown() const {
    return !m_separator->isHidden();
}

void BRSharingPreferencesController::toggleSignInOut() {
    QObject* service = selectedService();
    if (!service || !m_sharingManager)
        return;
    if (m_sharingManager->hasAccount(service)) {
        m_sharingManager->removeAccounts(service);
        layoutSubviews();
        return;
    }
    m_sharingManager->setModalWindow(window());
    // The completion can run long after this call, when the pane may be gone; the guarded pointer
    // is then null, where a captured "this" would dangle.
    QPointer<BRSharingPreferencesController> self(this);
    m_sharingManager->signInService(service, [self] {
        if (self)
            self->layoutSubviews();
    });
}

// Runs for a new selection as well as for a change to the same service. Each run calls
// preferencesView() again, and the view is taken out and put back even when it stays the same.
void BRSharingPreferencesController::layoutSubviews() {
    QObject* service = selectedService();
    {
        // Setting the box to match another service is no user action, so toggled stays silent.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setEnabled(service != nullptr);
        m_enabled->setChecked(serviceEnabled());
    }
    const bool noAccount = authenticationNotAvailable();
    m_account->setHidden(noAccount);
    m_signButton->setHidden(noAccount);
    m_account->setText(account());
    QPalette accountPalette = m_account->palette();
    accountPalette.setColor(QPalette::WindowText, accountTextColor());
    m_account->setPalette(accountPalette);
    m_signButton->setText(signoutButtonTitle());

    // The old view goes out before the next comes in; without a parent it is back in its service's
    // hands and is not deleted with this pane.
    if (m_embedded) {
        m_embedded->hide();
        m_embedded->setParent(nullptr);
        m_embedded = nullptr;
    }
    auto* preferences = qobject_cast<BRSharingPreferences*>(service);
    QWidget* view = preferences ? preferences->preferencesView() : nullptr;
    if (view) {
        // addWidget() makes the host the view's parent; a view taken out earlier was hidden then,
        // so it must be shown again.
        m_servicePreferencesHostView->layout()->addWidget(view);
        view->show();
        m_embedded = view;
    }
    m_separator->setHidden(view == nullptr);
}
