#pragma once

#include <QDialog>

#include <functional>

class CloudAccountService;
class QCheckBox;
class QPushButton;

// The first-run window: the first steps on one page (find podcasts in the directory, sign in to
// the cloud, import an OPML list, sign in to Flattr). While it is open the rest of the
// application takes no input; closing it saves the library.
class BRGettingStartedWindowController : public QDialog {
    Q_OBJECT
public:
    // Begins the directory sheet on the window; false when none could be begun. done runs when
    // the sheet ends.
    using DirectorySheetOpener = std::function<bool(QWidget* window, std::function<void()> done)>;

    // The Flattr service of the sharing host, when the host has one.
    class FlattrService {
    public:
        virtual ~FlattrService() = default;
        // Whether the host has the service (the Tipjar plug-in is loaded).
        virtual bool isAvailable() = 0;
        virtual bool isSignedIn() = 0;
        // Signs in with the sign-in sheet attached to the window; completion runs whatever the outcome.
        virtual void signIn(QWidget* modalWindow, std::function<void()> completion) = 0;
    };

    // Without a cloud account the cloud step is off; without a Flattr service there is no Flattr
    // step.
    static BRGettingStartedWindowController* windowController(DirectorySheetOpener directory,
                                                              CloudAccountService* cloud = nullptr,
                                                              FlattrService* flattr = nullptr);

    // True with an empty library, or unless Flattr is there and signed in.
    static bool canBeDisplayed(FlattrService* flattr);
    // The setting to show the window at start-up, and canBeDisplayed.
    static bool shouldDisplayAtStartup(FlattrService* flattr);
    static bool flattrIsAvailableAndSignedIn(FlattrService* flattr);
    static bool flattrIsAvailableAndNotSignedIn(FlattrService* flattr);

    // Centres the window and runs it application-modal; returns once it has closed.
    void show();
    void nextStep();
    void subscribe();
    void cloudSignIn();
    void import();
    void signInWithFlattr();
    static void importOPMLFileAtURL(const QString& fileURL, std::function<void()> completion = {});

    QString continueButtonTitle() const { return m_continueTitle; }
    bool cloudSignInButtonEnabled() const;
    bool isDirectorySheetRunning() const { return m_directorySheetRunning; }

    QPushButton* subscribeButton() const { return m_subscribe; }
    QPushButton* cloudSignInButton() const { return m_cloudSignIn; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* flattrButton() const { return m_flattr; }
    QPushButton* continueButton() const { return m_continue; }
    QCheckBox* displayAtStartupButton() const { return m_displayAtStartup; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    BRGettingStartedWindowController(DirectorySheetOpener directory, CloudAccountService* cloud,
                                     FlattrService* flattr);
    void update();
    void windowWillClose();

    DirectorySheetOpener m_directory;
    CloudAccountService* m_cloud = nullptr;
    FlattrService* m_flattrService = nullptr;
    QString m_continueTitle;
    bool m_directorySheetRunning = false;
    bool m_closed = false;
    QPushButton* m_subscribe = nullptr;
    QPushButton* m_cloudSignIn = nullptr;
    QPushButton* m_import = nullptr;
    QWidget* m_flattrText = nullptr;
    QPushButton* m_flattr = nullptr;
    QPushButton* m_continue = nullptr;
    QCheckBox* m_displayAtStartup = nullptr;
};
