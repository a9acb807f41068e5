// A small sharing plug-in for the tests: two services named by its build ("Echo" and
// "Twitter" by default), each sharing feeds, episodes and links and reporting success at once.
#include "BRSharingPlugin.h"

#include <QObject>

#ifndef TEST_PLUGIN_PREFIX
// Has to be a string literal, because it is joined to the names by literal concatenation: a prefix
// of "My" gives "MyEcho" and "MyTwitter".
#define TEST_PLUGIN_PREFIX ""
#endif

namespace {

class EchoService : public QObject, public BRSharingService, public BREpisodeSharing, public BRFeedSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BREpisodeSharing BRFeedSharing)
public:
    EchoService(const QString& name, qint64 group, QObject* parent)
        : QObject(parent), m_name(name), m_group(group) {}
    QString name() const override { return m_name; }
    QImage logo() const override { return QImage(16, 16, QImage::Format_ARGB32); }
    // Differs from the name on purpose of telling them apart: "Twitter" is titled "Echo to
    // Twitter".
    QString menuTitle() const override { return QStringLiteral("Echo to %1").arg(m_name); }
    qint64 menuGroup() const override { return m_group; }
    bool canShareEpisode(const BRSharingObject&) override { return true; }
    void shareEpisode(const BRSharingObject&, const BRSharingHostInfo&,
                      BRSharingCompletionHandler done) override {
        done(true, {}, {}, false);
    }
    bool canShareFeed(const BRSharingObject&) override { return true; }
    void shareFeed(const BRSharingObject&, const BRSharingHostInfo&,
                   BRSharingCompletionHandler done) override {
        done(true, {}, {}, false);
    }

private:
    QString m_name;
    qint64 m_group;
};

} // namespace

// Qt's plug-in loader creates the one instance of this class and matches it by the interface
// identifier in the metadata.
class TestSharingPlugin : public QObject, public BRSharingPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRSharingPlugin_iid FILE "TestSharingPlugin.json")
    Q_INTERFACES(BRSharingPlugin)
public:
    // The services are made on the first call and kept, so later calls return the same pointers
    // instead of duplicates. They are children of the plug-in object and die with it, so callers
    // must not use them after it is gone.
    QList<QObject*> shareTargets() override {
        if (m_services.isEmpty())
            m_services = {new EchoService(QStringLiteral(TEST_PLUGIN_PREFIX "Echo"), 3, this),
                          new EchoService(QStringLiteral(TEST_PLUGIN_PREFIX "Twitter"), 1, this)};
        return m_services;
    }

private:
    // Holds plain pointers; ownership lies with the parent link set at construction.
    QList<QObject*> m_services;
};

#include "TestSharingPlugin.moc"
