#include "BRAboutWindowController.h"

#include "HVBundle.h"
#include "Localization.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

BRAboutWindowController* BRAboutWindowController::windowController(QWidget* parent) {
    return new BRAboutWindowController(parent);
}

BRAboutWindowController::BRAboutWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(ls(QStringLiteral("About Brimlet")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 20);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/Brimlet.png"))
                        .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Brimlet"), this);
    QFont font = name->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    m_version = new QLabel(ls(QStringLiteral("Version %1")).arg(versionString()), this);
    m_version->setObjectName(QStringLiteral("versionString"));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_version);
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    m_acknowledgementButton = new QPushButton(ls(QStringLiteral("Acknowledgements")), this);
    m_licenseButton = new QPushButton(ls(QStringLiteral("License Agreement")), this);
    buttons->addWidget(m_acknowledgementButton);
    buttons->addWidget(m_licenseButton);
    layout->addLayout(buttons);
    connect(m_acknowledgementButton, &QPushButton::clicked, this,
            &BRAboutWindowController::openAcknowledgement);
    connect(m_licenseButton, &QPushButton::clicked, this, &BRAboutWindowController::openLicense);

    // The second window: one sheet for both texts.
    m_acknowledgementWindow = new QDialog(this, Qt::Sheet);
    m_acknowledgementWindow->setObjectName(QStringLiteral("AcknowledgementWindow"));
    m_acknowledgementWindow->setWindowModality(Qt::WindowModal);
    m_acknowledgementWindow->resize(520, 420);
    auto* sheetLayout = new QVBoxLayout(m_acknowledgementWindow);
    m_acknowledgementTextView = new QTextBrowser(m_acknowledgementWindow);
    m_acknowledgementTextView->setOpenExternalLinks(true);
    m_acknowledgementTextView->document()->setDocumentMargin(15);
    sheetLayout->addWidget(m_acknowledgementTextView);
    auto* close = new QPushButton(ls(QStringLiteral("Close")), m_acknowledgementWindow);
    close->setDefault(true);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    sheetLayout->addLayout(closeRow);
    connect(close, &QPushButton::clicked, this, &BRAboutWindowController::closeSheet);
}

QString BRAboutWindowController::versionString() {
    const HVBundle& bundle = HVBundle::mainBundle();
    // A program without a build number shows its version alone rather than empty parentheses.
    if (bundle.buildVersion().isEmpty())
        return bundle.appVersion();
    return QStringLiteral("%1 (%2)").arg(bundle.appVersion(), bundle.buildVersion());
}

void BRAboutWindowController::showResource(const QString& resource) {
    // A missing or unreadable text leaves the sheet empty.
    QFile file(resource);
    m_acknowledgementString = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    m_acknowledgementTextView->setHtml(m_acknowledgementString);
    m_acknowledgementWindow->open();
    m_acknowledgementWindow->raise();
    m_acknowledgementWindow->activateWindow();
}

void BRAboutWindowController::openAcknowledgement() {
    showResource(QStringLiteral(":/Credits.html"));
}

void BRAboutWindowController::openLicense() {
    showResource(QStringLiteral(":/License.html"));
}

void BRAboutWindowController::closeSheet() {
    m_acknowledgementWindow->done(0);
}

void BRAboutWindowController::windowDidClose() {
    if (m_closed)
        return;
    m_closed = true;
    if (std::function<void()> block = std::exchange(m_windowDidCloseBlock, {}))
        block();
}

void BRAboutWindowController::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    if (event->isAccepted())
        windowDidClose();
}

void BRAboutWindowController::done(int result) {
    QDialog::done(result);
    windowDidClose();
}
