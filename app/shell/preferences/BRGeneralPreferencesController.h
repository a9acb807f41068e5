#pragma once

#include "BRDefaultsBinding.h"
#include "PreferencesController.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <optional>

class QCheckBox;
class QComboBox;

// The General pane: which application opens "pcast" links and which opens "feed" links, for the
// whole desktop (the mimeapps.list chain), the refresh interval and the automatic update check.
class BRGeneralPreferencesController : public BRPreferencesPane {
    Q_OBJECT
public:
    // One application that handles a scheme.
    struct HandlerEntry {
        QString displayName;
        QString bundleIdentifier; // the desktop file ID
        QUrl applicationURL;      // the desktop entry file
        QIcon icon;
    };

    explicit BRGeneralPreferencesController(QWidget* parent = nullptr);

    // The refresh intervals (shared with the subscription settings sheet).
    static QList<BRDefaultsBinding::Choice> refreshChoices();

    QComboBox* podcastAppsPopUpButton() const { return m_podcastApps; }
    QComboBox* feedReadersPopUpButton() const { return m_feedReaders; }
    QCheckBox* automaticUpdateButton() const { return m_automaticUpdate; }
    QComboBox* refreshPopUpButton() const { return m_refresh; }
    QList<HandlerEntry> podcastClients() const { return m_podcastClients; }
    QList<HandlerEntry> feedReaders() const { return m_feedReadersList; }
    std::optional<HandlerEntry> defaultPodcastClient() const { return m_defaultPodcastClient; }
    std::optional<HandlerEntry> defaultFeedReader() const { return m_defaultFeedReader; }

    // Offered: applications inside an applications folder of the data folders, or in the home
    // folder's Downloads folder.
    static bool isApplicationPathAccessible(const QString& path);

    void podcastAppsPopUpButtonChanged();
    void feedReadersPopUpButtonChanged();

    // The sound when the desktop refuses a choice (QApplication::beep unless set).
    void setBeeper(std::function<void()> beeper) { m_beep = std::move(beeper); }

private:
    // The default first with a check mark, then (with two or more entries) a separator and every
    // entry of another name.
    static void loadPopUpButton(QComboBox* popUp, const QList<HandlerEntry>& apps,
                                const std::optional<HandlerEntry>& defaultApp);
    // Fills the list with the applications offered for the scheme; answers the default one.
    static std::optional<HandlerEntry> loadHandlerArray(QList<HandlerEntry>& list, const QString& scheme);
    void choose(QComboBox* popUp, const QString& scheme, const QList<HandlerEntry>& list,
                std::optional<HandlerEntry>& defaultEntry);

    QComboBox* m_podcastApps = nullptr;
    QComboBox* m_feedReaders = nullptr;
    QCheckBox* m_automaticUpdate = nullptr;
    QComboBox* m_refresh = nullptr;
    QList<HandlerEntry> m_podcastClients;
    QList<HandlerEntry> m_feedReadersList;
    std::optional<HandlerEntry> m_defaultPodcastClient;
    std::optional<HandlerEntry> m_defaultFeedReader;
    std::function<void()> m_beep;
};
