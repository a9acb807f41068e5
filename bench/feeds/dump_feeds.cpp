// Prints every value the feed reader makes of a document, so that two builds of the reader can be
// compared byte for byte: `dump_feeds [FILE...] > a.txt` with one build, the same with the other,
// then `cmp a.txt b.txt`. Without files it reads the documents the feed benchmark makes and
// 3,000 random ones (tests/feeds/data and the fuzzer's findings are given as files).
//
// Times taken from the clock (the last update, the date of an undated episode) print as "now".
#include "ArbitraryDateParser.h"
#include "BRFeedDocumentReader.h"
#include "FeedShapes.h"
#include "HVString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QDateTime g_started;

void line(const char* key, const QString& value) {
    // Escaped, so that every value stays on its line.
    QString text = value;
    text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\r"));
    std::printf("%s%s: %s\n", key, value.isNull() ? " (null)" : "", text.toUtf8().constData());
}

void url(const char* key, const Url& value) {
    if (value.isEmpty()) {
        line(key, value.string());
        return;
    }
    line(key, QStringLiteral("%1 | valid %2 | %3 | %4 | %5 | %6 | %7 | last %8 | ext %9")
                  .arg(value.string())
                  .arg(value.isValid())
                  .arg(value.scheme(), value.host(), value.path(), value.query(), value.fragment(),
                       value.lastPathComponent(), value.pathExtension()));
}

void date(const char* key, const QDateTime& value) {
    if (value.isValid() && g_started.isValid() && value >= g_started.addSecs(-1) &&
        value <= QDateTime::currentDateTimeUtc().addSecs(1))
        line(key, QStringLiteral("now"));
    else
        line(key, value.isValid() ? value.toUTC().toString(Qt::ISODateWithMs) : QString());
}

void flag(const char* key, bool value) {
    line(key, value ? QStringLiteral("yes") : QStringLiteral("no"));
}

void dump(const QString& name, const QByteArray& body) {
    std::printf("=== %s (%lld bytes)\n", name.toUtf8().constData(), qlonglong(body.size()));
    g_started = QDateTime::currentDateTimeUtc();
    BRFeedDocumentReader reader;
    reader.setURL(Url(QStringLiteral("http://user:secret@example.com/feeds/feed.xml")));
    reader.setCredentials(QStringLiteral("user"), QStringLiteral("secret"));
    const BRFeedDocumentReader::PassesResult result = reader.readPasses(body);
    if (reader.feed()) {
        reader.finishValues();
        if (reader.hasContentHashString())
            reader.feed()->setContentHash(MD5Hash(reader.contentHashString()));
    }
    line("error", result.error.domain().isEmpty() ? QString()
                                                  : QStringLiteral("%1 %2 %3")
                                                        .arg(result.error.domain())
                                                        .arg(result.error.code())
                                                        .arg(result.error.localizedDescription()));
    flag("html", result.resultIsHTML);
    line("last body length", QString::number(result.lastBodyLength));
    url("self", reader.selfURL());
    line("content hash text", reader.contentHashString());
    for (const auto& table : reader.alternateFeeds()) {
        QStringList pairs;
        for (auto it = table.begin(); it != table.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        line("alternate", pairs.join(QLatin1Char(' ')));
    }
    const BRFeedPtr& feed = reader.feed();
    if (!feed) {
        std::printf("no feed\n");
        return;
    }
    const BRFeed& f = *feed;
    url("source", f.sourceURL());
    line("title", f.title());
    line("subtitle", f.subtitle());
    url("changed source", f.changedSourceURL());
    url("image", f.imageURL());
    date("date", f.pubDate());
    date("last update", f.lastUpdate());
    line("generator", f.generator());
    flag("video", f.video());
    flag("completed", f.completed());
    flag("blocked", f.blocked());
    url("link", f.linkURL());
    line("language", f.language());
    line("country", f.country());
    line("summary", f.summary());
    line("description", f.textDescription());
    line("author", f.author());
    line("copyright", f.copyright());
    line("owner", f.owner());
    line("owner email", f.ownerEmail());
    flag("explicit", f.explicitContent());
    url("payment", f.paymentURL());
    line("etag", f.etag());
    url("first page", f.firstPageURL());
    url("last page", f.lastPageURL());
    url("prev page", f.prevPageURL());
    url("next page", f.nextPageURL());
    line("username", f.username());
    line("password", f.password());
    line("content hash", f.contentHash());
    for (const BRCategoryPtr& category : f.categories()) {
        QStringList titles;
        for (const BRCategory* c = category.get(); c; c = c->parent().get())
            titles << c->title();
        line("category", titles.join(QLatin1String(" < ")));
    }
    std::printf("episodes: %lld\n", qlonglong(f.episodes().size()));
    for (const BREpisodePtr& episode : f.episodes()) {
        const BREpisode& e = *episode;
        std::printf("--- episode\n");
        line(" guid", e.guid());
        line(" title", e.title());
        line(" subtitle", e.subtitle());
        date(" date", e.pubDate());
        line(" duration", QString::number(e.duration()));
        flag(" video", e.video());
        url(" image", e.imageURL());
        url(" link", e.link());
        line(" author", e.author());
        line(" summary", e.summary());
        line(" description", e.textDescription());
        flag(" explicit", e.explicitContent());
        flag(" blocked", e.blocked());
        url(" payment", e.paymentURL());
        url(" deep link", e.deeplink());
        url(" chapters link", e.pscLink());
        line(" hash", e.objectHash());
        flag(" feed", e.feed() == feed);
        const BRMediaPtr preferred = e.preferedMedium();
        for (const BRMediaPtr& medium : e.media()) {
            url("  medium", medium->fileURL());
            line("  size", QString::number(medium->byteSize()));
            line("  type", medium->mimeType());
            flag("  preferred", medium == preferred);
        }
        for (const BRChapterPtr& chapter : e.chapters()) {
            line("  chapter", chapter->title());
            url("  chapter link", chapter->linkURL());
            url("  chapter image", chapter->imageURL());
            line("  chapter time", QString::number(chapter->time(), 'g', 17));
            line("  chapter duration", QString::number(chapter->duration(), 'g', 17));
            flag("  chapter episode", chapter->episode() == episode);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ArbitraryDateParser::sharedInstance();
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        dump(QStringLiteral("popular show 40"), popularShowFeed(40));
        dump(QStringLiteral("realistic 300"), realisticFeed(300));
        dump(QStringLiteral("plain 300"), generatedFeed(300));
        for (std::uint32_t seed = 1; seed <= 12; ++seed)
            dump(QStringLiteral("real-shaped %1").arg(seed),
                 realShapedFeed(15 + int(seed) * 3, 1500 + int(seed) * 150, seed));
        dump(QStringLiteral("atom without enclosures"), atomWithoutEnclosures(20, 3000));
        for (std::uint32_t seed = 1; seed <= 3000; ++seed)
            dump(QStringLiteral("random %1").arg(seed), randomFeed(seed));
        return 0;
    }
    for (const QString& argument : arguments) {
        QStringList paths{argument};
        if (QFileInfo(argument).isDir()) {
            paths.clear();
            for (const QFileInfo& entry : QDir(argument).entryInfoList(QDir::Files, QDir::Name))
                paths << entry.filePath();
        }
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            dump(QFileInfo(path).fileName(), file.readAll());
        }
    }
    return 0;
}
