// Subscribes to feeds shaped like real ones and to random ones on a loopback server, refreshes
// them through the real subscription manager while they change (new, dropped, rewritten and
// doubled items, entity tags kept, changed and missing, bodies that fail), and writes every stored
// value of every object of the library to a file, one sorted line per object. Two builds that
// store the same library write the same bytes: compare the files of a build before and after a
// change of the refresh.
// Usage: bench_storedump <output file> [SEED]
#include "BRFeed.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "ForcedRefresh.h"
#include "LoopbackHttpServer.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "SubscriptionManager.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Response = LoopbackHttpServer::Response;

constexpr int kRealFeeds = 40;
constexpr int kRandomFeeds = 80;

class SilentNotifications : public UserNotificationCenter {
public:
    void deliverNotification(const QString&, const QString&, const QString&) override {}
};

QByteArray escaped(QByteArray text) {
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
}

// A real-shaped feed: namespaces, escaped HTML notes, CDATA content, an image per episode.
// Each generation lists one episode more, and from the third on the oldest listed notes change.
QByteArray realFeed(int feed, int generation) {
    const QByteArray f = QByteArray::number(feed);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
                     "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
                     "<channel><title>Real Show " +
                     f + "</title><link>http://127.0.0.1:9/show/" + f +
                     "</link><language>en-us</language><itunes:author>Host " + f +
                     "</itunes:author><itunes:image href=\"http://127.0.0.1:9/art/" + f +
                     ".jpg\"/><description>A show.</description>\n";
    const QDateTime base(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC);
    const int count = 30 + generation;
    for (int number = count; number > 0; --number) {
        const QByteArray id = f + "-" + QByteArray::number(number);
        QByteArray notes = "<p>Notes of <b>episode " + id + "</b> &amp; <a href=\"https://example.com/" + id +
                           "\">links</a>.</p>";
        if (generation >= 3 && number <= 3)
            notes += "<p>Corrected.</p>";
        xml += "<item><title>Episode " + QByteArray::number(number) + " of show " + f +
               "</title><guid isPermaLink=\"false\">urn:show:" + id + "</guid><pubDate>" +
               base.addDays(number).toString(Qt::RFC2822Date).toUtf8() + "</pubDate><itunes:duration>1:0" +
               QByteArray::number(number % 10) +
               ":12</itunes:duration><itunes:image href=\"http://127.0.0.1:9/art/" + id +
               ".jpg\"/><description>" + escaped(notes) + "</description><content:encoded><![CDATA[" + notes +
               "]]></content:encoded><enclosure url=\"http://127.0.0.1:9/media/" + id +
               ".mp3\" length=\"48000000\" type=\"audio/mpeg\"/></item>\n";
    }
    return xml + "</channel></rss>";
}

// A random feed of the given generation: the same seed gives the same feed, and each generation
// keeps most items of the one before, drops some, adds some and rewrites some.
QByteArray randomFeed(quint32 seed, int feed, int generation) {
    QRandomGenerator shape(seed * 7919u + quint32(feed));
    QRandomGenerator change(seed * 104729u + quint32(feed) * 31u + quint32(generation));
    const auto pick = [](QRandomGenerator& g, int n) { return int(g.bounded(n)); };
    const QList<QByteArray> words = {"alpha",
                                     "Zoë",
                                     "&amp;",
                                     "news",
                                     "<![CDATA[<b>x</b>]]>",
                                     "日本",
                                     "talk",
                                     "&lt;i&gt;it&lt;/i&gt;",
                                     "",
                                     "  spaced  "};
    const auto text = [&](QRandomGenerator& g, int most) {
        QByteArray t;
        for (int i = pick(g, most) + 1; i > 0; --i)
            t += words.at(pick(g, int(words.size()))) + " ";
        return t;
    };
    const bool atom = pick(shape, 6) == 0;
    const int items = pick(shape, 25);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += atom ? "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Random " + QByteArray::number(feed) +
                      "</title>"
                : "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel>"
                  "<title>Random " +
                      QByteArray::number(feed) + " " + text(change, 2) + "</title>";
    if (pick(change, 2) == 0 && !atom)
        xml +=
            "<itunes:image href=\"http://127.0.0.1:9/r/" + QByteArray::number(pick(change, 3)) + ".png\"/>";
    const QDateTime base(QDate(2020, 3, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < items + generation; ++i) {
        QRandomGenerator item(seed * 31u + quint32(feed) * 1000u + quint32(i));
        // Dropped in this generation, or not listed yet.
        if (i >= items && i - items >= generation)
            continue;
        if (pick(change, 8) == 0)
            continue;
        const bool rewritten = pick(change, 5) == 0;
        QRandomGenerator& values = rewritten ? change : item;
        QByteArray guid;
        const int guidKind = pick(item, 10);
        if (guidKind == 0)
            guid = {}; // none
        else if (guidKind == 1)
            guid = "dup-" + QByteArray::number(feed); // shared by several items
        else
            guid = "g-" + QByteArray::number(feed) + "-" + QByteArray::number(i);
        const bool dated = pick(item, 7) != 0;
        const QDateTime date = base.addSecs(qint64(i) * 86400 + (rewritten ? pick(change, 3) * 3600 : 0));
        const QByteArray enclosure = "http://127.0.0.1:9/m/" + QByteArray::number(feed) + "/" +
                                     QByteArray::number(i) + (pick(values, 4) == 0 ? ".m4a" : ".mp3");
        if (atom) {
            xml += "<entry><title>" + text(values, 4) + "</title>";
            if (!guid.isEmpty())
                xml += "<id>" + guid + "</id>";
            if (dated)
                xml += "<updated>" + date.toString(Qt::ISODate).toUtf8() + "</updated>";
            xml += "<summary>" + text(values, 8) + "</summary><link rel=\"enclosure\" href=\"" + enclosure +
                   "\" length=\"" + QByteArray::number(pick(values, 100000)) +
                   "\" type=\"audio/mpeg\"/></entry>";
        } else {
            xml += "<item><title>" + text(values, 4) + "</title>";
            if (!guid.isEmpty())
                xml += "<guid>" + guid + "</guid>";
            if (dated)
                xml += "<pubDate>" + date.toString(Qt::RFC2822Date).toUtf8() + "</pubDate>";
            xml += "<description>" + text(values, 12) + "</description>";
            if (pick(values, 3) == 0)
                xml += "<itunes:image href=\"http://127.0.0.1:9/i/" + QByteArray::number(pick(values, 4)) +
                       ".jpg\"/>";
            for (int e = pick(values, 3); e > 0; --e)
                xml += "<enclosure url=\"" + enclosure + QByteArray::number(e) + "\" length=\"" +
                       QByteArray::number(pick(values, 100000)) + "\" type=\"audio/mpeg\"/>";
            xml += "</item>";
        }
    }
    return xml + (atom ? "</feed>" : "</channel></rss>");
}

QString render(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    default: {
        QString text = value.toString();
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    }
}

// An episode's hash as it is: the hash of its feed's address (which holds the loopback port) and
// its guid, or the stored text where it is another.
QString hashShown(const CDEpisode* episode) {
    const QString hash = episode->value(QStringLiteral("objectHash")).toString();
    if (episode->feed() &&
        hash == CDEpisode::computeObjectHash(episode->feed()->sourceURL_(), episode->guid()))
        return QStringLiteral("<hash of its feed's address and guid>");
    return render(episode->value(QStringLiteral("objectHash")));
}

// An object as the other end of a relationship names it: by the values that identify it.
QString identity(const ManagedObject* object) {
    if (!object)
        return QStringLiteral("nil");
    const QString entity = object->entity()->name();
    if (entity == QLatin1String("Feed"))
        return QStringLiteral("Feed(%1)").arg(render(object->value(QStringLiteral("sourceURL_"))));
    if (auto* episode = dynamic_cast<const CDEpisode*>(object))
        return QStringLiteral("Episode(%1 %2 %3)")
            .arg(identity(episode->feed()), render(episode->guid()), hashShown(episode));
    return QStringLiteral("%1(%2)").arg(entity, render(object->value(QStringLiteral("uid"))));
}

// One line per object: its entity, every stored value and the objects its to-one relationships
// name. Values that differ from run to run for reasons of the run alone are written as what they
// are: the loopback port, hashes of addresses that hold it, the time of the refresh.
QStringList dumpLines(ManagedObjectContext* context, const QString& port, const QDateTime& started) {
    QStringList lines;
    for (const EntityDescription* entity : context->model()->rootEntities()) {
        Error error;
        for (ManagedObject* object : context->executeFetchRequest(FetchRequest(entity->name()), &error)) {
            QString line = object->entity()->name();
            for (const AttributeDescription* attribute : object->entity()->attributes()) {
                QVariant value = object->value(attribute->name);
                QString shown = render(value);
                if (attribute->type == AttributeType::Date && value.toDateTime() >= started)
                    shown = QStringLiteral("<during the run>");
                else if (auto* episode = dynamic_cast<CDEpisode*>(object);
                         episode && attribute->name == QLatin1String("objectHash"))
                    shown = hashShown(episode);
                else if (auto* feed = dynamic_cast<CDFeed*>(object);
                         feed && attribute->name == QLatin1String("uid") &&
                         value.toString() == feed->designatedUID())
                    shown = QStringLiteral("<hash of its address>");
                line += QLatin1Char(' ') + attribute->name + QLatin1Char('=') + shown;
            }
            for (const RelationshipDescription* relationship : object->entity()->relationships())
                if (!relationship->toMany)
                    line += QLatin1Char(' ') + relationship->name + QLatin1Char('=') +
                            identity(object->value(relationship->name).value<ManagedObject*>());
            lines << line.replace(port, QStringLiteral("PORT"));
        }
    }
    // Random identifiers of objects that nothing else names are written as their kind.
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    for (QString& line : lines)
        line.replace(uuid, QStringLiteral("<random id>"));
    lines.sort();
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    TempHome::pointEnvironmentAt(home.path());
    UserDefaults::standardUserDefaults().reopen();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_storedump <output file> [SEED]\n");
        return 2;
    }
    const quint32 seed = argc > 2 ? quint32(std::atoi(argv[2])) : 1;
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);

    LoopbackHttpServer server;
    QMutex mutex;
    int generation = 1;
    server.setFallbackHandler([&](const LoopbackHttpServer::Request& request) {
        QMutexLocker lock(&mutex);
        const QList<QByteArray> parts = request.path.split('/'); // "", kind, number
        if (parts.size() != 3)
            return Response::withStatus(404);
        const int feed = parts.at(2).toInt();
        const bool real = parts.at(1) == "real";
        // Some random feeds fail in some generations, some send no entity tag, some keep theirs.
        QRandomGenerator fate(seed * 13u + quint32(feed) * 17u + quint32(generation));
        if (!real && fate.bounded(12) == 0)
            return fate.bounded(2) == 0 ? Response::withStatus(500)
                                        : Response::ok("<rss><channel><item>", "text/xml");
        const int tagged = real ? 0 : int(QRandomGenerator(seed + quint32(feed)).bounded(3));
        const QByteArray etag =
            tagged == 1 ? QByteArray()
                        : "\"" + parts.at(1) + "-" + QByteArray::number(tagged == 2 ? 1 : generation) + "\"";
        if (!etag.isEmpty() && request.header("If-None-Match") == etag)
            return Response::withStatus(304);
        Response response = Response::ok(
            real ? realFeed(feed, generation) : randomFeed(seed, feed, generation), "application/rss+xml");
        if (!etag.isEmpty())
            response.addHeader("ETag", etag);
        return response;
    });

    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
    manager->setUserNotifications(std::make_shared<SilentNotifications>());
    manager->checkTimer()->stop();
    QByteArray opml = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>";
    for (int i = 0; i < kRealFeeds + kRandomFeeds; ++i) {
        const QString path =
            i < kRealFeeds ? QStringLiteral("/real/%1").arg(i) : QStringLiteral("/random/%1").arg(i);
        opml += "<outline text=\"Feed " + QByteArray::number(i) + "\" type=\"rss\" xmlUrl=\"" +
                server.urlString(path).toUtf8() + "\"/>";
    }
    opml += "</body></opml>";
    bool imported = false;
    manager->importOPMLData(opml, [&](int) { imported = true; });
    while (!imported)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Unchanged, then four generations of changes, each refreshed twice (the second answered 304
    // where the feed sends an entity tag).
    for (int g = 1; g <= 5; ++g) {
        {
            QMutexLocker lock(&mutex);
            generation = g;
        }
        benchForcedRefresh(manager);
        benchForcedRefresh(manager);
    }
    store->save();
    const QStringList lines =
        dumpLines(store->objectContext(), QStringLiteral("127.0.0.1:%1").arg(server.port()), started);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    out.close();
    std::printf("%lld objects written to %s\n", qlonglong(lines.size()), argv[1]);
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}
