/*
 * Helpers without state of their own for marking files, reading and escaping URL text, and naming
 * downloads. cachedFileName() joins the episode's hash with the result of cachedFileExtension(),
 * which tries the enclosure's address first and the MIME type second. The same inputs give the
 * same name, which is how a download is found again at the next launch.
 */
#include "CacheFileFunctions.h"

#include "MediaLogging.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

void AddSkipBackupAttributeToFile(const QString& path) {
    if (path.isEmpty())
        return;
    static const char kName[] = "user.xdg.robots.backup";
    static const char kValue[] = "false";
    // The size leaves out the closing zero byte, since attribute values are stored by length. Flag
    // 0 creates the attribute or replaces an existing one.
    if (::setxattr(QFile::encodeName(path).constData(), kName, kValue, sizeof(kValue) - 1, 0) == 0)
        return;
    // A file system without user attributes has nothing to mark.
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
        return;
    qCWarning(lcMedia).noquote() << QStringLiteral("error excluding file from backup: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

QVariantMap DictionaryFromURLQuery(const Url& url) {
    QVariantMap result;
    // The query stays encoded while it is split, so an escaped "&" inside a value does not cut it:
    // "a=1%262" gives "1&2" for "a".
    const QString query = url.toQUrl().query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        // Only the first "=" separates: "a=b=c" gives the value "b=c".
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString value = part.mid(equals + 1);
        // Done before decoding, so a real plus sign written as "%2B" survives: "a+b%2Bc" becomes
        // "a b+c".
        value.replace(QLatin1Char('+'), QLatin1String("%20"));
        // When a key comes twice, the later value replaces the earlier one. Keys are lowered but
        // not percent-decoded.
        result.insert(part.left(equals).toLower(), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return result;
}

QString EscapeStringForURL(const QString& text) {
    // Unreserved characters that toPercentEncoding leaves alone but that are escaped here.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "!$&'()*+,-./:;=?@_~"));
}

namespace {
bool isSafeExtension(const QString& ext) {
    if (ext.isEmpty() || ext.size() > 10)
        return false;
    for (QChar c : ext) {
        // isLetterOrNumber() also accepts other scripts, hence the separate limit to ASCII.
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}
} // namespace

QString cachedFileExtension(const Url& enclosureURL, const QString& mimeType) {
    static const QHash<QString, QString> kMimeTable = {
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mpeg4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/mp4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/mpeg4"), QStringLiteral("m4v")},
        {QStringLiteral("video/x-m4v"), QStringLiteral("m4v")},
        {QStringLiteral("video/mp4"), QStringLiteral("m4v")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
    };
    static const QStringList kKnown = {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("mp4"),
                                       QStringLiteral("m4v"), QStringLiteral("mov")};
    QString ext;
    if (!enclosureURL.path().isEmpty()) {
        ext = enclosureURL.pathExtension();
    } else {
        const QString& text = enclosureURL.absoluteString();
        const int dot = text.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && dot < text.size() - 1)
            ext = text.mid(dot + 1);
    }
    // The extension becomes part of a file name: anything but a short run of letters and digits
    // (a slash, a dot, a query) is not an extension.
    if (!isSafeExtension(ext))
        ext.clear();
    // The address wins when its extension is known, with its case kept: "MP3" stays "MP3". "php"
    // with "audio/mpeg" becomes "mp3", but with a type not in the table it stays "php".
    if (!kKnown.contains(ext.toLower())) {
        const auto it = kMimeTable.constFind(mimeType.toLower());
        if (it != kMimeTable.constEnd())
            ext = it.value();
    }
    return ext;
}

QString cachedFileName(const QString& objectHash, const Url& enclosureURL, const QString& mimeType) {
    // Without an extension the name ends in the dot, and completeBaseName() still gives the hash.
    return QStringLiteral("%1.%2").arg(objectHash, cachedFileExtension(enclosureURL, mimeType));
}
