/*
 * Builds a one-page dialog of first steps, runs it application-modal and saves the library when it
 * closes. Static helpers judge from the feeds, the setting and the Flattr state whether to show
 * it, before a window exists. Clicks go on to the directory opener, the services and the OPML
 * importer; sign-ins and the directory sheet report back through callbacks holding a QPointer, as
 * the window may be gone by then. closeEvent() and done() meet in windowWillClose(), where
 * m_closed keeps the save to one.
 */
#include "BRGettingStartedWindowController.h"

#include "BRDefaultsBinding.h"
#include "BROPMLFileImport.h"
#include "CloudAccountService.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "ShellSettings.h"
#include "StoreLists.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

bool BRGettingStartedWindowController::flattrIsAvailableAndSignedIn(FlattrService* flattr) {
    return flattr && flattr->isAvailable() && flattr->isSignedIn();
}

// Not the opposite of flattrIsAvailableAndSignedIn(): with a null or unavailable service both are
// false, so the step is neither offered nor counted as done.
bool BRGettingStartedWindowController::flattrIsAvailableAndNotSignedIn(FlattrService* flattr) {
    return flattr && flattr->isAvailable() && !flattr->isSignedIn();
}

// False only when there are feeds and Flattr is signed in. With three feeds and a null service the
// second test is !false, so the window can still be displayed.
bool BRGettingStartedWindowController::canBeDisplayed(FlattrService* flattr) {
    return DatabaseManager::sharedDatabaseManager()->listStore()->feeds().isEmpty() ||
           !flattrIsAvailableAndSignedIn(flattr);
}

bool BRGettingStartedWindowController::shouldDisplayAtStartup(FlattrService* flattr) {
    return ShellSettings::displayGettingStartedDialog() && canBeDisplayed(flattr);
}

// The window gets no parent and does not delete itself on closing, so the caller owns it.
BRGettingStartedWindowController*
BRGettingStartedWindowController::windowController(DirectorySheetOpener directory, CloudAccountService* cloud,
                                                   FlattrService* flattr) {
    return new BRGettingStartedWindowController(std::move(directory), cloud, flattr);
}

// A null cloud is replaced by the unavailable account, so m_cloud is used without a check;
// m_flattrService may stay null. Neither is owned, and both must outlive the window.
BRGettingStartedWindowController::BRGettingStartedWindowController(DirectorySheetOpener directory,
                                                                   CloudAccountService* cloud,
                                                                   FlattrService* flattrService)
    : m_directory(std::move(directory)), m_cloud(cloud ? cloud : &CloudAccountService::unavailable()),
      m_flattrService(flattrService) {
    setObjectName(QStringLiteral("GettingStartedWindow"));
    setWindowTitle(ls(QStringLiteral("Welcome to Brimlet")));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/Brimlet.png"))
                        .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(icon);
    auto* welcome = new QLabel(QStringLiteral("Welcome to Brimlet"), this);
    QFont font = welcome->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    welcome->setFont(font);
    header->addWidget(welcome, 1);
    layout->addLayout(header);

    auto* steps = new QGridLayout;
    steps->setHorizontalSpacing(16);
    steps->setVerticalSpacing(12);
    steps->setColumnStretch(0, 1);
    auto addStep = [this, steps](const QString& text, const QString& button, const QString& name) {
        // An empty QGridLayout already counts one row, so the four steps land in rows 1 to 4. The
        // number is kept because adding the label raises rowCount(), which would put the button
        // one row lower.
        const int row = steps->rowCount();
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setMinimumWidth(320);
        auto* action = new QPushButton(button, this);
        action->setObjectName(name);
        steps->addWidget(label, row, 0);
        steps->addWidget(action, row, 1, Qt::AlignRight | Qt::AlignVCenter);
        return std::make_pair(label, action);
    };
    m_subscribe = addStep(QStringLiteral("Find podcasts in the directory and subscribe to them."),
                          QStringLiteral("Find Podcasts…"), QStringLiteral("subscribe"))
                      .second;
    m_cloudSignIn = addStep(QStringLiteral("Sign in to Brimlet Cloud to keep what you have played the same "
                                           "on all your computers."),
                            QStringLiteral("Sign In…"), QStringLiteral("cloudSignIn"))
                        .second;
    m_import = addStep(QStringLiteral("Bring your subscriptions from another podcast application as an OPML "
                                      "file."),
                       QStringLiteral("Import…"), QStringLiteral("import"))
                   .second;
    // The label is kept here as well as the button, because update() hides the two together.
    auto flattr = addStep(QStringLiteral("Sign in with Flattr to support the podcasts you listen to."),
                          QStringLiteral("Sign In with Flattr…"), QStringLiteral("signInWithFlattr"));
    m_flattrText = flattr.first;
    m_flattr = flattr.second;
    layout->addLayout(steps);
    if (!m_cloud->canSignIn()) {
        auto* note = new QLabel(QStringLiteral("Signing in to Brimlet Cloud is not available in this version "
                                               "of Brimlet."),
                                this);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #707070;"));
        layout->addWidget(note);
    }
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    m_displayAtStartup = new QCheckBox(QStringLiteral("Show this window when Brimlet starts"), this);
    m_displayAtStartup->setObjectName(ShellSettings::kDisplayGettingStartedDialog);
    BRDefaultsBinding::bindCheckBox(m_displayAtStartup, ShellSettings::kDisplayGettingStartedDialog);
    bottom->addWidget(m_displayAtStartup);
    bottom->addStretch(1);
    // Worked out once, when the window is made.
    m_continueTitle = flattrIsAvailableAndNotSignedIn(m_flattrService) ? ls(QStringLiteral("Continue"))
                                                                       : ls(QStringLiteral("Close"));
    m_continue = new QPushButton(m_continueTitle, this);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->setDefault(true);
    bottom->addWidget(m_continue);
    layout->addLayout(bottom);

    connect(m_subscribe, &QPushButton::clicked, this, &BRGettingStartedWindowController::subscribe);
    connect(m_cloudSignIn, &QPushButton::clicked, this, &BRGettingStartedWindowController::cloudSignIn);
    connect(m_import, &QPushButton::clicked, this, &BRGettingStartedWindowController::import);
    connect(m_flattr, &QPushButton::clicked, this, &BRGettingStartedWindowController::signInWithFlattr);
    connect(m_continue, &QPushButton::clicked, this, &BRGettingStartedWindowController::nextStep);
    m_cloud->observeChanges(this, [this] { update(); });
    connect(DatabaseManager::sharedDatabaseManager(), &DatabaseManager::syncingEnabledChanged, this,
            [this] { update(); });
    // Sets the first state; it must follow the creation of the cloud and Flattr widgets, whose
    // pointers update() uses unchecked.
    update();
    localize(this);
}

// Syncing reported by either the store or the account rules the step out. Whether a sign-in is
// possible at all is a separate question, which update() and cloudSignIn() put to canSignIn().
bool BRGettingStartedWindowController::cloudSignInButtonEnabled() const {
    return !DatabaseManager::sharedDatabaseManager()->isSyncingEnabled() && !m_cloud->isSyncingEnabled();
}

// Hides QWidget::update(): called on this class it sets the sign-in steps and requests no repaint
// by itself.
void BRGettingStartedWindowController::update() {
    // A button for a sign-in this build cannot run stays disabled.
    m_cloudSignIn->setEnabled(cloudSignInButtonEnabled() && m_cloud->canSignIn());
    // The Flattr step is offered while the service is there and not signed in.
    const bool flattr = flattrIsAvailableAndNotSignedIn(m_flattrService);
    m_flattrText->setHidden(!flattr);
    m_flattr->setHidden(!flattr);
}

void BRGettingStartedWindowController::show() {
    setWindowModality(Qt::ApplicationModal);
    adjustSize();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        // Needs the size adjustSize() has just settled. In a free area of 1920 by 1040 at the
        // origin the centre is (959, 519), so a window of 480 by 400 goes to (719, 319).
        move(free.center() - QPoint(width() / 2, height() / 2));
    }
    // The rest of the application takes no input until the window closes; timers, network answers
    // and the window's own sheets go on meanwhile.
    QPointer<BRGettingStartedWindowController> self(this);
    // Queued before exec(), which returns only at closing; the timer fires in its event loop, when
    // the window is already visible and can be raised.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->raise();
            self->activateWindow();
        }
    });
    // exec() shows the dialog through QWidget::show(), which is not virtual, so it does not come
    // back into this method.
    exec();
}

void BRGettingStartedWindowController::nextStep() {
    close();
}

void BRGettingStartedWindowController::subscribe() {
    if (m_directorySheetRunning || !m_directory)
        return;
    QPointer<BRGettingStartedWindowController> self(this);
    // A false answer leaves the flag clear, so the button can be tried again. The opener must
    // return before it runs the callback, since its answer is assigned last and would overwrite
    // the cleared flag.
    m_directorySheetRunning = m_directory(this, [self] {
        if (self)
            self->m_directorySheetRunning = false;
    });
}

void BRGettingStartedWindowController::cloudSignIn() {
    // The method is public, so the conditions that enable the button are tested again here.
    if (!cloudSignInButtonEnabled() || !m_cloud->canSignIn())
        return;
    QPointer<BRGettingStartedWindowController> self(this);
    m_cloud->beginSignInSheet(this, [self] {
        if (!self)
            return;
        self->m_cloud->syncAll();
        self->nextStep();
    });
}

void BRGettingStartedWindowController::import() {
    auto* panel = new QFileDialog(this, ls(QStringLiteral("Import Subscriptions")), QDir::homePath(),
                                  ls(QStringLiteral("OPML files (*.opml)")));
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this,
            [](const QString& path) { importOPMLFileAtURL(QUrl::fromLocalFile(path).toString()); });
    panel->open();
}

void BRGettingStartedWindowController::importOPMLFileAtURL(const QString& fileURL,
                                                           std::function<void()> completion) {
    // The import shows its activity in the main window and removes it whatever the outcome.
    BROPMLFileImport::importOPMLFileAtURL(fileURL, std::move(completion),
                                          BROPMLFileImport::kFirstRunImportingTitle);
}

void BRGettingStartedWindowController::signInWithFlattr() {
    if (!m_flattrService || !m_flattrService->isAvailable())
        return;
    QPointer<BRGettingStartedWindowController> self(this);
    // The completion runs on failure too, so update() asks the service again: the step disappears
    // after a successful sign-in and stays after a failed one.
    m_flattrService->signIn(this, [self] {
        if (self)
            self->update();
    });
}

void BRGettingStartedWindowController::windowWillClose() {
    if (m_closed)
        return;
    m_closed = true;
    DatabaseManager::sharedDatabaseManager()->saveAndSync(true);
}

void BRGettingStartedWindowController::closeEvent(QCloseEvent* event) {
    // The base class goes first because it decides whether the event is accepted. For a visible
    // dialog it calls reject(), which leads to done(), so the save has usually happened before the
    // test below.
    QDialog::closeEvent(event);
    if (event->isAccepted())
        windowWillClose();
}

// Escape ends a dialog through reject() and so arrives here; without this override the save would
// depend on a close event.
void BRGettingStartedWindowController::done(int result) {
    QDialog::done(result);
    windowWillClose();
}
