#pragma once

#include "BRMainViewController.h"
#include "BRWindowPorts.h"
#include "FeedWebPage.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ManagedObjectContext;
struct ObjectsChange;

class BRShowNotesImageButton;
class CDEpisode;
class CDFeed;
class ManagedObject;
class PlaybackManager;
class QLabel;
class QMenu;
class QPushButton;
class QWebEngineView;
class WindowSharing;

// The pane's view: white, and the space bar plays or pauses inside it although it shows web text.
class BRShowNotesView : public QWidget {
    Q_OBJECT
public:
    explicit BRShowNotesView(QWidget* parent = nullptr);
    bool mouseDownCanMoveWindow() const { return false; }

Q_SIGNALS:
    void resized();
    // The window moved to another screen (its scale may differ).
    void screenChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The right-hand pane: the notes of the episode shown (time codes that play, handles that link,
// the search marked) or the description of the subscription shown, each with a table of facts, in
// a web view that runs no feed script; above it the title, the feed or author, the played marker,
// the date and a status line; beside it the artwork, play and share buttons.
class BRShowNotesViewController : public BRMainViewController {
    Q_OBJECT
public:
    explicit BRShowNotesViewController(const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BRShowNotesViewController() override;

    // The episode or subscription shown, or none.
    ManagedObject* representedObject() const { return m_representedObject; }
    void setRepresentedObject(ManagedObject* object);
    CDEpisode* episode() const;
    CDFeed* feed() const;

    bool playButtonEnabled() const { return episode() != nullptr; }
    bool shareButtonEnabled() const { return episode() || feed(); }
    bool contentHidden() const { return !shareButtonEnabled(); }
    bool contentVisible() const { return !contentHidden(); }

    QString title() const;
    QString subtitle() const;
    QString pubDate() const;
    QString durationString() const;
    QString playTimeLeftString() const;
    QString fileSizeString() const;
    QString statusText() const;
    QString linkStatusText() const { return m_linkStatusText; }
    void setLinkStatusText(const QString& text);
    QString playButtonTitle() const;

    // The page: the template with the content in place, and the content for what is shown.
    static QString documentHTML(const QString& content);
    QString episodeContentAsHTML() const;
    QString feedContentAsHTML() const;
    // The document last handed to the web view.
    QString html() const { return m_html; }

    // Links: a clicked link (the pane's own time codes play, others leave through the desktop
    // when their scheme allows), a link that asks for a new window (store links get the
    // affiliate query), and the pointer over a link (the status line names it).
    void linkClicked(const QUrl& url);
    void newWindowRequested(const QUrl& url);
    void mouseDidMoveOverLink(const QUrl& url);
    // The seconds a time-code link's path names ("h:m:s"), each part bounded; none when the path
    // holds no time code.
    static std::optional<qint64> timeCodeSeconds(const QString& path);
    // The search query the notes mark: the filter bar's, none when it is only white space.
    static QString searchMarkQuery();
    // A store link with the affiliate query in place of its own query, fragment kept.
    static QUrl affiliateURL(const QUrl& url);

    // The context menu for the element under the pointer: no menu, the web view's own, or ours.
    struct Element {
        QUrl linkURL;
        QString linkText;
        bool isImage = false;
        bool hasSelection = false;
    };
    enum class MenuChoice { None, Default, Own };
    MenuChoice contextMenuForElement(const Element& element, QMenu** menu);
    void openInBrowser(const QUrl& url);
    void copyLink(const QUrl& url);

    // Buttons.
    void startPlaying();
    void shareEpisode();
    void showImage();
    // The share menu of what is shown (empty without services); the caller owns it.
    QMenu* shareMenu();

    // Where links leave (the desktop unless set; tests record them).
    void setURLOpener(std::function<void(const QUrl&)> opener) { m_openURL = std::move(opener); }
    // The engine whose playing episode's artwork the pane shows (none: the button shows the
    // episode's or the feed's artwork only).
    void setPlaybackManager(PlaybackManager* engine);
    // The sharing host's menus (none: no share items).
    void setSharing(std::shared_ptr<WindowSharing> sharing) { m_sharing = std::move(sharing); }

    // The web view, made when the pane first shows an episode or a subscription; none before.
    QWebEngineView* webview() const { return m_webview; }
    FeedWebPage* page() const { return m_page; }
    QLabel* titleField() const { return m_titleField; }
    QLabel* authorField() const { return m_authorField; }
    QLabel* pubdateTextField() const { return m_pubdateTextField; }
    QLabel* durationTextField() const { return m_durationTextField; }
    QLabel* consumeIndicatorImageView() const { return m_consumeIndicatorImageView; }
    QPushButton* playButton() const { return m_playButton; }
    QPushButton* shareButton() const { return m_shareButton; }
    BRShowNotesImageButton* imageButton() const { return m_imageButton; }

    void layoutSubviews();

Q_SIGNALS:
    void representedObjectChanged();
    void statusTextChanged();
    // The web view finished loading the document last handed to it.
    void contentLoaded(bool ok);

protected:
    QWidget* loadView() override;

private:
    void loadWebContent();
    void makeWebView();
    void updateImage();
    void processDelegateLink(const QUrl& url);
    void updateHeader();
    void representedObjectsChanged(const ObjectsChange& change);
    void updatePlayButton();
    void updateStatusField();
    void openURL(const QUrl& url);
    void appendSharingItems(QMenu* menu, const QList<int>& groups, int kind);
    bool hasSharingItems() const;

    ManagedObject* m_representedObject = nullptr;
    QString m_linkStatusText;
    QString m_markedQuery; // the search query the notes shown were marked with
    QString m_html;
    QPointer<PlaybackManager> m_engine;
    QPointer<ManagedObjectContext> m_observedContext; // the shown object's
    std::function<void(const QUrl&)> m_openURL;
    quint64 m_imageGeneration = 0;

    QPointer<BRShowNotesView> m_view;
    QWidget* m_header = nullptr;
    QWidget* m_webviewPlace = nullptr;
    QWebEngineView* m_webview = nullptr;
    QPointer<FeedWebPage> m_page;
    QLabel* m_titleField = nullptr;
    QLabel* m_authorField = nullptr;
    QLabel* m_pubdateTextField = nullptr;
    QLabel* m_durationTextField = nullptr;
    QLabel* m_consumeIndicatorImageView = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_shareButton = nullptr;
    BRShowNotesImageButton* m_imageButton = nullptr;
    std::shared_ptr<WindowSharing> m_sharing;
    BRWindowPorts m_ports;
};
