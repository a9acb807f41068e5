#include "BRSharingPreferencesController.h"

#include "BRAccountStore.h"
#include "BRSharingManager.h"
#include "Localization.h"
#include "NotificationCenter.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kGrey = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);

} // namespace

QString BRSharingPreferencesController::toolbarItemLabel() {
    return ls(QStringLiteral("Sharing"));
}

BRSharingPreferencesController::BRSharingPreferencesController(BRSharingManager* sharingManager,
                                                               QWidget* parent)
    : QWidget(parent), m_sharingManager(sharingManager) {
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(24, 24));
    m_list->setFixedWidth(180);
    m_enabled = new QCheckBox(ls(QStringLiteral("Enabled")), this);
    m_account = new QLabel(this);
    m_signButton = new QPushButton(this);
    m_separator = new QFrame(this);
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_servicePreferencesHostView = new QWidget(this);
    m_servicePreferencesHostView->setLayout(new QVBoxLayout);
    m_servicePreferencesHostView->layout()->setContentsMargins(0, 0, 0, 0);

    auto* accountRow = new QHBoxLayout;
    accountRow->addWidget(m_account, 1);
    accountRow->addWidget(m_signButton);
    // The service's side takes the width, whatever of it is shown.
    auto* detailView = new QWidget(this);
    detailView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* detail = new QVBoxLayout(detailView);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->addWidget(m_enabled);
    detail->addLayout(accountRow);
    detail->addWidget(m_separator);
    detail->addWidget(m_servicePreferencesHostView);
    detail->addStretch();
    auto* layout = new QHBoxLayout(this);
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

BRSharingPreferencesController::~BRSharingPreferencesController() {
    // The services keep their settings views.
    if (m_embedded)
        m_embedded->setParent(nullptr);
}

void BRSharingPreferencesController::reloadServices() {
    m_services = m_sharingManager ? m_sharingManager->services() : QList<QObject*>();
    std::stable_sort(m_services.begin(), m_services.end(), [](QObject* a, QObject* b) {
        return BRSharingManager::service(a)->name().compare(BRSharingManager::service(b)->name(),
                                                            Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (QObject* object : m_services) {
        BRSharingService* service = BRSharingManager::service(object);
        auto* row = new QListWidgetItem(QIcon(QPixmap::fromImage(service->logo())), service->name(), m_list);
        Q_UNUSED(row);
    }
    updateRowColors();
    layoutSubviews();
}

void BRSharingPreferencesController::updateRowColors() {
    for (int row = 0; row < m_list->count() && row < m_services.size(); ++row)
        m_list->item(row)->setForeground(m_sharingManager &&
                                                 m_sharingManager->isEnabledForService(m_services[row])
                                             ? palette().color(QPalette::Text)
                                             : kGrey);
}

QList<QObject*> BRSharingPreferencesController::services() const {
    return m_services;
}

QObject* BRSharingPreferencesController::selectedService() const {
    const int row = m_list->currentRow();
    if (row >= 0 && row < m_services.size())
        return m_services[row];
    return m_services.value(0);
}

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

bool BRSharingPreferencesController::authenticationNotAvailable() const {
    return !qobject_cast<BRSharingAccountName*>(selectedService());
}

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

QColor BRSharingPreferencesController::accountTextColor() const {
    QObject* service = selectedService();
    auto* named = qobject_cast<BRSharingAccountName*>(service);
    if (!named ||
        (m_sharingManager && m_sharingManager->hasAccount(service) && !named->accountName().isEmpty()))
        return palette().color(QPalette::WindowText);
    return kGrey;
}

QString BRSharingPreferencesController::signoutButtonTitle() const {
    return m_sharingManager && m_sharingManager->hasAccount(selectedService())
               ? ls(QStringLiteral("Sign Out"))
               : ls(QStringLiteral("Sign In"));
}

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
    QPointer<BRSharingPreferencesController> self(this);
    m_sharingManager->signInService(service, [self] {
        if (self)
            self->layoutSubviews();
    });
}

void BRSharingPreferencesController::layoutSubviews() {
    QObject* service = selectedService();
    {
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

    if (m_embedded) {
        m_embedded->hide();
        m_embedded->setParent(nullptr);
        m_embedded = nullptr;
    }
    auto* preferences = qobject_cast<BRSharingPreferences*>(service);
    QWidget* view = preferences ? preferences->preferencesView() : nullptr;
    if (view) {
        m_servicePreferencesHostView->layout()->addWidget(view);
        view->show();
        m_embedded = view;
    }
    m_separator->setHidden(view == nullptr);
}
