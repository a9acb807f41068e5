#pragma once

#include <QByteArray>
#include <QString>

#include "UserDefaults.h"

// The main window's settings: their keys (the stored names) and typed accessors with the
// defaults they have when unset.
namespace MainWindowSettings {

// Which source the window shows (both false until a choice was stored).
inline const QString kSubscriptionsSelectedKey = QStringLiteral("SubscriptionsSelected");
inline const QString kPlaylistsSelectedKey = QStringLiteral("PlaylistsSelected");
inline bool subscriptionsSelected() {
    return UserDefaults::standardUserDefaults().boolForKey(kSubscriptionsSelectedKey);
}
inline bool playlistsSelected() {
    return UserDefaults::standardUserDefaults().boolForKey(kPlaylistsSelectedKey);
}
inline void setSourceSelected(bool subscriptions, bool playlists) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(kSubscriptionsSelectedKey, subscriptions);
    defaults.setBool(kPlaylistsSelectedKey, playlists);
}

// The three panes' frames ("MainSplitViewRect1" .. "MainSplitViewRect3"), as text; empty when unset.
inline QString splitViewRectKey(int index) {
    return QStringLiteral("MainSplitViewRect%1").arg(index + 1);
}
inline QString splitViewRect(int index) {
    return UserDefaults::standardUserDefaults().stringForKey(splitViewRectKey(index));
}
inline void setSplitViewRect(int index, const QString& rect) {
    UserDefaults::standardUserDefaults().setString(splitViewRectKey(index), rect);
}

// The filter state, a keyed archive of one filter set; empty when unset.
inline const QString kFilterSetKey = QStringLiteral("FilterSet");
inline QByteArray filterSet() {
    return UserDefaults::standardUserDefaults().dataForKey(kFilterSetKey);
}
inline void setFilterSet(const QByteArray& archive) {
    UserDefaults::standardUserDefaults().setObject(kFilterSetKey, archive);
}

// The selection remembered across launches, each an object's URI.
inline const QString kSelectedFeedKey = QStringLiteral("SelectedFeed");
inline const QString kSelectedListKey = QStringLiteral("SelectedList");
inline const QString kSelectedEpisodeKey = QStringLiteral("SelectedEpisode");

// The site whose profile pages the handles in show notes link to; "http://twitter.com" when unset.
inline const QString kTwitterProfileURLKey = QStringLiteral("TwitterProfileURL");
inline QString twitterProfileURL() {
    const QString site = UserDefaults::standardUserDefaults().stringForKey(kTwitterProfileURLKey);
    return site.isEmpty() ? QStringLiteral("http://twitter.com") : site;
}

} // namespace MainWindowSettings
