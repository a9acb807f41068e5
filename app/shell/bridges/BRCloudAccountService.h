#pragma once

#include "CloudAccountService.h"

// The cloud account as the Sync pane and the first-run window see it: the cloud manager's account,
// the store's syncing switch, the cloud's sign-in and create-account sheets, and the sync driver.
class BRCloudAccountService : public CloudAccountService {
public:
    bool isSyncingEnabled() const override;
    QString emailAddress() const override;
    bool needsPassword() const override;
    bool keepsTokenForThisRunOnly() const override;
    bool canSignIn() const override { return true; }
    bool canCreateAccount() const override { return true; }
    QUrl resetPasswordURL() const override;
    void beginSignInSheet(QWidget* window, std::function<void()> didSignIn) override;
    void beginCreateAccountSheet(QWidget* window, const QUrl& policyURL,
                                 std::function<void()> didSignIn) override;
    void signOut() override;
    void syncAll() override;
    void observeChanges(QObject* context, std::function<void()> handler) override;
};
