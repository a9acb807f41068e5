#pragma once

#include "Error.h"
#include "XPFFBookmark.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads a podmarks document ("xpff", version 1.0) into bookmark values, one per "mark" element in
// document order, each with the episode and source context read before it. Element names are
// matched exactly; text, end tags, the namespace and unknown elements are ignored.
class XPFFParserDelegate {
public:
    // Reads the whole document; the bookmarks of the marks before an error stay in bookmarks().
    Error read(const QByteArray& data);
    const QList<XPFFBookmark>& bookmarks() const { return m_bookmarks; }

    // "3725", "62:05", "01:02:05" and "01:02:05.250" (thousandths); parts read as their leading
    // integer; only the first three ":"-parts count; nothing reads as 0.
    static double secondsFromTime(const QString& time);

private:
    void startElement(const QString& name, const QMap<QString, QString>& attributes);

    QString m_episodeTitle;
    QString m_episodeGuid;
    QString m_feedTitle;
    Url m_feedURL;
    Url m_imageURL;
    QList<XPFFBookmark> m_bookmarks;
};
