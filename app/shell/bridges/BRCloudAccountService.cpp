/*
 * Answers the account interface by forwarding to shared objects and keeps no state of its own.
 * Account questions and sign-out go to the cloud manager, the syncing switch and the sync driver
 * come from the database manager, and the sheets do the signing in. Because each answer is fetched
 * anew, callers learn of changes through observeChanges and then ask again.
 */
#include "BRCloudAccountService.h"

#include "BRCloudAccountSheet.h"
#include "BRCloudManager.h"
#include "BRCloudRequest.h"
#include "DatabaseManager.h"
#include "SyncDriver.h"

bool BRCloudAccountService::isSyncingEnabled() const {
    return DatabaseManager::sharedDatabaseManager()->isSyncingEnabled();
}

QString BRCloudAccountService::emailAddress() const {
    const BRCloudAccount* account = BRCloudManager::sharedManager()->account();
    // Without an account the address is an empty string rather than an error.
    return account ? account->emailAddress() : QString();
}

bool BRCloudAccountService::needsPassword() const {
    return BRCloudManager::sharedManager()->needsPassword();
}

bool BRCloudAccountService::keepsTokenForThisRunOnly() const {
    return BRCloudManager::sharedManager()->keepsTokenForThisRunOnly();
}

QUrl BRCloudAccountService::resetPasswordURL() const {
    return BRCloudRequest::urlForResetPasswordWebInterface().toQUrl();
}

void BRCloudAccountService::beginSignInSheet(QWidget* window, std::function<void()> didSignIn) {
    // The sheet stores the account and turns syncing on before it calls the block. An account
    // that lost its token keeps its address; its password is typed again.
    TLLoginViewController* sheet = TLLoginViewController::beginLoginSheet(window);
    if (needsPassword())
        sheet->setPassword(QString());
    // The block is attached once the sheet has been begun, since beginLoginSheet is what returns
    // the sheet.
    sheet->setDidSignIn(std::move(didSignIn));
}

void BRCloudAccountService::beginCreateAccountSheet(QWidget* window, const QUrl& policyURL,
                                                    std::function<void()> didSignIn) {
    TLCreateAccountViewController::beginLoginSheet(window, Url(policyURL))
        ->setDidSignIn(std::move(didSignIn));
}

void BRCloudAccountService::signOut() {
    // The account goes and the sync machinery stops.
    BRCloudManager::sharedManager()->logout();
}

void BRCloudAccountService::syncAll() {
    // There may be no sync driver; the request then does nothing.
    if (SyncDriver* driver = DatabaseManager::sharedDatabaseManager()->syncDriver())
        driver->syncAll();
}

void BRCloudAccountService::observeChanges(QObject* context, std::function<void()> handler) {
    // Both connections hold a copy of the handler and end when `context` is destroyed, so whatever
    // the handler captures should live as long as the context. It gets no arguments and cannot
    // tell which of the two changed.
    QObject::connect(BRCloudManager::sharedManager(), &BRCloudManager::accountChanged, context, handler);
    QObject::connect(DatabaseManager::sharedDatabaseManager(), &DatabaseManager::syncingEnabledChanged,
                     context, handler);
}
