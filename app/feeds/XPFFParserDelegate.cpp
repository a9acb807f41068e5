/*
 * Turns the nested podmarks format into a flat list using start tags alone. Episode and source
 * tags store their attributes in members, and each mark tag copies those members into a new
 * bookmark. The context stays until the next tag of its kind replaces it, so document order
 * matters: a source has to precede the marks it describes.
 */
#include "XPFFParserDelegate.h"

#include "BREpisode.h"
#include "BRParserString.h"
#include "FeedsLogging.h"
#include "XMLElementScanner.h"

#include <QStringList>

double XPFFParserDelegate::secondsFromTime(const QString& time) {
    if (time.isEmpty())
        return 0;
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? time : time.left(dot);
    // Digits after the dot count thousandths, so ".250" adds 0.25 seconds.
    const double fraction = dot < 0 ? 0.0 : double(leadingInteger(time.mid(dot + 1))) / 1000.0;
    const QStringList parts = whole.split(QLatin1Char(':'));
    double seconds = 0;
    // Splitting gives at least one part, even for an empty string, so parts[0] exists. Capping the
    // count at 3 sends longer times to the default case: "01:02:05:09" gives 3600 + 120 + 5 = 3725
    // and the "09" is ignored. With two parts the minutes may exceed 59: "62:05" is 62 * 60 + 5,
    // again 3725.
    switch (std::min<qsizetype>(parts.size(), 3)) {
    case 1:
        seconds = double(leadingInteger(parts[0]));
        break;
    case 2:
        seconds = double(leadingInteger(parts[0])) * 60 + double(leadingInteger(parts[1]));
        break;
    default:
        seconds = double(leadingInteger(parts[0])) * 3600 + double(leadingInteger(parts[1])) * 60 +
                  double(leadingInteger(parts[2]));
        break;
    }
    return seconds + fraction;
}

Error XPFFParserDelegate::read(const QByteArray& data) {
    m_bookmarks.clear();
    XMLElementScanner scanner([this](const QString& name, const XMLElementScanner::Attributes& attributes) {
        startElement(name, attributes);
    });
    return scanner.scan(data);
}

void XPFFParserDelegate::startElement(const QString& name, const QMap<QString, QString>& attributes) {
    if (name == QLatin1String("podmarks")) {
        // Another version, or none, is only logged; the reading goes on.
        if (attributes.value(QStringLiteral("version")) != QLatin1String("1.0"))
            qCWarning(lcFeeds).noquote() << QStringLiteral("xpff: version not 1.0");
    } else if (name == QLatin1String("episode")) {
        m_episodeTitle = attributes.value(QStringLiteral("title"));
        m_episodeGuid = attributes.value(QStringLiteral("guid"));
    } else if (name == QLatin1String("source")) {
        m_feedTitle = attributes.value(QStringLiteral("title"));
        m_feedURL =
            attributes.contains(QStringLiteral("url")) ? Url(attributes.value(QStringLiteral("url"))) : Url();
        m_imageURL = attributes.contains(QStringLiteral("image"))
                         ? Url(attributes.value(QStringLiteral("image")))
                         : Url();
    } else if (name == QLatin1String("mark")) {
        XPFFBookmark bookmark;
        // The hash is derived here from the feed URL and guid, not read from the file. The import
        // looks up stored bookmarks by it, so both values have to be in place before the mark.
        bookmark.episodeHash = BREpisode::objectHashFor(m_feedURL, m_episodeGuid);
        bookmark.title = attributes.value(QStringLiteral("title"));
        bookmark.position = secondsFromTime(attributes.value(QStringLiteral("time")));
        bookmark.feedTitle = m_feedTitle;
        bookmark.feedURL = m_feedURL;
        bookmark.imageURL = m_imageURL;
        bookmark.episodeTitle = m_episodeTitle;
        bookmark.episodeGuid = m_episodeGuid;
        m_bookmarks.append(bookmark);
    }
}
