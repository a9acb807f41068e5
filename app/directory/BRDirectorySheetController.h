#pragma once

#include "BRActivity.h"
#include "Url.h"

#include "BRNavigationViewController.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class BRDirectoryArtwork;
class BRDirectoryInfoViewController;
class BRDirectoryPage;
class QComboBox;
class QListWidget;
class QProgressBar;
class QPushButton;

// One source of the directory sheet: its key, title, icon, first command and first page.
struct BRDirectorySource {
    QString identifier;
    QString title;
    QString imageIdentifier;
    QString apiCommand;
    BRDirectoryPage* (*makePage)() = nullptr;

    // The six sources, in the list's order.
    static QList<BRDirectorySource> allSources();
};

// The directory sheet: the source list, the content language, the selected source's stack of
// pages, the loading indicator, Cancel and Subscribe. Subscribing takes the feed of the
// information page on top of the stack.
class BRDirectorySheetController : public QDialog {
    Q_OBJECT
public:
    // The rows' pictures come from `artwork` (none: the placeholder).
    explicit BRDirectorySheetController(QWidget* parent = nullptr, BRDirectoryArtwork* artwork = nullptr);
    BRDirectoryArtwork* artwork() const { return m_artwork; }
    ~BRDirectorySheetController() override;

    // Set before the sheet begins: the source to show ("feedurl" for an address from outside) and
    // the address handed to the address page.
    void setInitialSourceIdentifier(const QString& identifier) { m_initialSourceIdentifier = identifier; }
    QString initialSourceIdentifier() const { return m_initialSourceIdentifier; }
    void setInitialFeedURL(const Url& url) { m_initialFeedURL = url; }
    Url initialFeedURL() const { return m_initialFeedURL; }

    // Shows the sheet on the window (window-modal); the handler runs once when it ends.
    void beginSheetForWindow(QWidget* window, std::function<void(int)> completionHandler);
    void cancel();
    void subscribe();
    void changeLanguage(int popupIndex);

    QString language() const { return m_language; }
    QStringList languages() const { return m_languages; }
    QString selectedSourceIdentifier() const;
    void selectSource(const QString& identifier);
    BRNavigationViewController* selectedNavController() const { return m_selectedNavController; }
    BRDirectoryPage* selectedPage() const;
    BRActivityPtr activity() const { return m_activity; }
    QListWidget* sourceList() const { return m_sourceList; }
    QComboBox* languageButton() const { return m_languageButton; }
    QPushButton* subscribeButton() const { return m_subscribeButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    bool isLoading() const { return m_loadingValue > 0; }
    void beginLoading();
    void endLoading();
    bool canSubscribe() const;

    // The language codes offered, from the preferred languages, without two of the same name.
    static QStringList languagesFromPreferred(const QStringList& identifiers);

    // Escape and the window's close button cancel.
    void reject() override;

Q_SIGNALS:
    void loadingChanged(bool loading);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowDidLoad();
    void updateSourceSelection();
    void updateLanguagePopupButton();
    void updateSubscribeButton();
    void subscribeFromInfoViewController(BRDirectoryInfoViewController* page);
    void end(int returnCode);

    BRDirectoryArtwork* m_artwork;
    QString m_initialSourceIdentifier;
    Url m_initialFeedURL;
    std::function<void(int)> m_completionHandler;
    QList<BRDirectorySource> m_sources;
    QListWidget* m_sourceList = nullptr;
    QWidget* m_contentHostView = nullptr;
    QComboBox* m_languageButton = nullptr;
    QProgressBar* m_loadingIndicator = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_subscribeButton = nullptr;
    QPointer<BRNavigationViewController> m_selectedNavController;
    BRActivityPtr m_activity;
    QString m_language;
    QStringList m_languages;
    qint64 m_loadingValue = 0;
    bool m_loaded = false;
    bool m_ended = false;
};
