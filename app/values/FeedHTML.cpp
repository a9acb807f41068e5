/*
 * Turns feed text into HTML for display. sanitizedDescription walks the input once from left to
 * right: text is copied, and each recognised tag is either dropped or written anew from its
 * lower-case name. Original attributes are therefore never copied; a link's address alone is
 * rebuilt, by safeHref. Tags are handled one by one without pairing, so unbalanced input gives
 * unbalanced output.
 */
#include "FeedHTML.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace FeedHTML {

QString escaped(const QString& text) {
    // toHtmlEscaped leaves the apostrophe alone. It is replaced afterwards, since the ampersand of
    // its entity would otherwise be escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

namespace {

// Names must be in lower case, as the scanner lowers a tag's name before looking it up.
const QSet<QString>& keptTags() {
    static const QSet<QString> tags{
        QStringLiteral("p"),    QStringLiteral("br"), QStringLiteral("b"),          QStringLiteral("i"),
        QStringLiteral("u"),    QStringLiteral("em"), QStringLiteral("strong"),     QStringLiteral("ul"),
        QStringLiteral("ol"),   QStringLiteral("li"), QStringLiteral("blockquote"), QStringLiteral("div"),
        QStringLiteral("span"), QStringLiteral("h1"), QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),   QStringLiteral("h5"), QStringLiteral("h6"),         QStringLiteral("pre"),
        QStringLiteral("code"), QStringLiteral("a"),  QStringLiteral("hr"),         QStringLiteral("small"),
    };
    return tags;
}

// Tags whose content is no text for the reader.
const QSet<QString>& droppedWithContent() {
    static const QSet<QString> tags{
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("iframe"),
        QStringLiteral("object"),   QStringLiteral("embed"),    QStringLiteral("noscript"),
        QStringLiteral("template"), QStringLiteral("svg"),      QStringLiteral("math"),
        QStringLiteral("title"),    QStringLiteral("textarea"), QStringLiteral("select")};
    return tags;
}

// Returns the link address already escaped for a double-quoted attribute, or a null string when
// there is none to keep.
QString safeHref(const QString& attributes) {
    // The name must follow a blank or start the text, so data-href is not taken for href. The
    // three groups hold a double-quoted, a single-quoted and an unquoted value.
    static const QRegularExpression href(
        QStringLiteral(R"re((?:^|\s)href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(attributes);
    if (!match.hasMatch())
        return {};
    QString value = match.captured(1);
    if (value.isNull())
        value = match.captured(2);
    if (value.isNull())
        value = match.captured(3);
    // Entities in the attribute are decoded before the scheme is judged.
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // A relative address such as "/page" has no scheme and is therefore refused below.
    const QUrl url(value.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return {};
    return escaped(url.toString(QUrl::FullyEncoded));
}

} // namespace

QString sanitizedDescription(const QString& html) {
    // Quoted values are matched whole, so a ">" inside one does not end the tag. A letter must
    // follow the "<" or "</", so "3 < 5" stays text.
    static const QRegularExpression tag(
        QStringLiteral(R"re(<(/?)([A-Za-z][A-Za-z0-9]*)((?:[^>"']|"[^"]*"|'[^']*')*)>)re"));
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
            ++i;
            continue;
        }
        if (c != QLatin1Char('<')) {
            // Ampersands are copied too, so entities already in the description keep their
            // meaning.
            out += c;
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            // A comment that is never closed swallows the rest of the text.
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Anchored at i: an unanchored search could find a later tag, and the text before it would
        // be lost when i jumps to the match's end.
        const QRegularExpressionMatch match = tag.match(html, i, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        const bool closing = !match.captured(1).isEmpty();
        const QString name = match.captured(2).toLower();
        i = match.capturedEnd(0);
        if (droppedWithContent().contains(name)) {
            // An opening tag skips everything up to its first closing tag, or to the end if there
            // is none; a stray closing tag is dropped alone.
            if (!closing) {
                const QRegularExpression close(QStringLiteral("</%1\\s*>").arg(name),
                                               QRegularExpression::CaseInsensitiveOption);
                const QRegularExpressionMatch end = close.match(html, i);
                i = end.hasMatch() ? end.capturedEnd(0) : n;
            }
            continue;
        }
        // Only the tag goes; the text inside an unknown element is still copied.
        if (!keptTags().contains(name))
            continue;
        if (closing) {
            out += QStringLiteral("</%1>").arg(name);
        } else if (name == QLatin1String("a")) {
            const QString href = safeHref(match.captured(3));
            // A link without an acceptable address keeps a bare opening tag, so that its closing
            // tag still has a partner.
            out += href.isEmpty() ? QStringLiteral("<a>") : QStringLiteral("<a href=\"%1\">").arg(href);
        } else {
            out += QStringLiteral("<%1>").arg(name);
        }
    }
    return out;
}

} // namespace FeedHTML
