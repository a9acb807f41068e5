#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

// What the preferences' Sync pane and the first-run window ask of the cloud account: its state
// and the sign-in, create-account and sign-out actions. The shell's bridge to the cloud manager
// implements it and the composition root hands it to them; without one they use the unavailable
// service, which is signed out and offers none of the actions.
class CloudAccountService {
public:
    virtual ~CloudAccountService() = default;

    // An account is stored and syncing is on.
    virtual bool isSyncingEnabled() const = 0;
    // The stored account's e-mail address; empty without an account.
    virtual QString emailAddress() const = 0;
    // The stored account lost its token (it was kept in memory only, without a secret service):
    // nothing goes to the cloud until the user signs in again.
    virtual bool needsPassword() const { return false; }
    // The account's token lives in memory for this run only: the next launch asks for the password.
    virtual bool keepsTokenForThisRunOnly() const { return false; }

    // Whether the actions below can run in this build; a control for one that cannot is disabled.
    virtual bool canSignIn() const = 0;
    virtual bool canCreateAccount() const = 0;
    // The cloud's reset-password web page; empty when there is none.
    virtual QUrl resetPasswordURL() const = 0;

    // Begins the sign-in sheet on the window; didSignIn runs on the main thread once the account
    // is stored and syncing is on (never when the user cancels).
    virtual void beginSignInSheet(QWidget* window, std::function<void()> didSignIn) = 0;
    // The same for the create-account sheet, which links the privacy policy.
    virtual void beginCreateAccountSheet(QWidget* window, const QUrl& policyURL,
                                         std::function<void()> didSignIn) = 0;
    // Removes the stored account and stops syncing at once.
    virtual void signOut() = 0;
    // Syncs every class (nothing without an account).
    virtual void syncAll() = 0;

    // Calls the handler on the main thread whenever the account or syncingEnabled changes, for as
    // long as the context lives.
    virtual void observeChanges(QObject* context, std::function<void()> handler) = 0;

    // Signed out, with every action unavailable: no enabled control that does nothing.
    static CloudAccountService& unavailable();

private:
    class Unavailable;
};

class CloudAccountService::Unavailable final : public CloudAccountService {
public:
    bool isSyncingEnabled() const override { return false; }
    QString emailAddress() const override { return {}; }
    bool canSignIn() const override { return false; }
    bool canCreateAccount() const override { return false; }
    QUrl resetPasswordURL() const override { return {}; }
    void beginSignInSheet(QWidget*, std::function<void()>) override {}
    void beginCreateAccountSheet(QWidget*, const QUrl&, std::function<void()>) override {}
    void signOut() override {}
    void syncAll() override {}
    void observeChanges(QObject*, std::function<void()>) override {}
};

inline CloudAccountService& CloudAccountService::unavailable() {
    static Unavailable service;
    return service;
}
