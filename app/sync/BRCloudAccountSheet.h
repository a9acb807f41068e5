#pragma once

#include "Error.h"
#include "Url.h"

#include <QDialog>
#include <QVariant>

#include <functional>
#include <memory>

class AlertPresenter;
class BRCloudRequest;
class BRCloudManager;
class OperationQueue;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;

// A sheet that signs the user in to the cloud account, or creates one, with e-mail address and
// password: the request goes out, and on success the account is stored, syncing is switched on
// and the sheet closes; a failure is explained in an alert and the sheet stays for another try.
class BRCloudAccountSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumPasswordLength = 6;

    const QString& email() const { return m_email; }
    void setEmail(const QString& email);
    const QString& password() const { return m_password; }
    void setPassword(const QString& password);
    bool signingIn() const { return m_signingIn; }
    bool canSetup() const;
    bool canEdit() const { return !m_signingIn; }
    bool hasPassword() const { return m_password.size() >= kMinimumPasswordLength; }

    // Called after the account was stored.
    void setDidSignIn(std::function<void()> block) { m_didSignIn = std::move(block); }

    // For tests: where the account goes and where the request runs.
    void setCloudManager(BRCloudManager* manager) { m_manager = manager; }
    void setQueue(OperationQueue* queue) { m_queue = queue; }
    // How a failed sign-in is shown (the standard alerts unless set).
    void setAlertPresenter(AlertPresenter* alerts) { m_alerts = alerts; }

    // Puts in the current account's address, and bullets for its password, when signed in.
    void awakeFromNib();
    // The sign-in or create button.
    void attempt();

Q_SIGNALS:
    void stateChanged();

protected:
    explicit BRCloudAccountSheet(QWidget* parent);
    // The request for the trimmed address and the password as typed.
    virtual std::shared_ptr<BRCloudRequest> makeRequest(const QString& email,
                                                        const QString& password) const = 0;
    // The alert for an answer that is no account (its status), or for a request error.
    virtual std::pair<QString, QString> textsForStatus(int status) const = 0;
    virtual std::pair<QString, QString> textsForError(const Error& error) const = 0;
    // Lays out the fields, the progress and the buttons; `extra` goes under the fields.
    void buildInterface(const QString& title, const QString& actionTitle, QWidget* extra = nullptr);

    static std::pair<QString, QString> connectionFailed();
    static std::pair<QString, QString> maintenance();

private:
    void answered(int status, const QVariant& object);
    void failed(const Error& error);
    void setSigningIn(bool signingIn);
    void alert(const std::pair<QString, QString>& texts);
    void updateControls();

    QString m_email;
    QString m_password;
    bool m_signingIn = false;
    std::function<void()> m_didSignIn;
    BRCloudManager* m_manager = nullptr;
    OperationQueue* m_queue = nullptr;
    AlertPresenter* m_alerts = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QProgressBar* m_progress = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// Signs in to an existing account.
class TLLoginViewController : public BRCloudAccountSheet {
    Q_OBJECT
public:
    explicit TLLoginViewController(QWidget* parent = nullptr);
    // Opens the sheet on the window; the caller may keep it to set `didSignIn`.
    static TLLoginViewController* beginLoginSheet(QWidget* window);

protected:
    std::shared_ptr<BRCloudRequest> makeRequest(const QString& email, const QString& password) const override;
    std::pair<QString, QString> textsForStatus(int status) const override;
    std::pair<QString, QString> textsForError(const Error& error) const override;
};

// Creates a new account, beside a link to the service's privacy policy.
class TLCreateAccountViewController : public BRCloudAccountSheet {
    Q_OBJECT
public:
    TLCreateAccountViewController(const Url& policyURL, QWidget* parent = nullptr);
    static TLCreateAccountViewController* beginLoginSheet(QWidget* window, const Url& policyURL);
    const Url& policyURL() const { return m_policyURL; }
    QLabel* policyTextField() const { return m_policyText; }

protected:
    std::shared_ptr<BRCloudRequest> makeRequest(const QString& email, const QString& password) const override;
    std::pair<QString, QString> textsForStatus(int status) const override;
    std::pair<QString, QString> textsForError(const Error& error) const override;

private:
    Url m_policyURL;
    QLabel* m_policyText = nullptr;
};
