#pragma once

#include "Url.h"

#include <QSet>
#include <QString>

// Other instances on the local network that may hold a finished download (asked before the
// podcast's server). Peers are named by an identifier.
class CacheFileReflectors {
public:
    virtual ~CacheFileReflectors() = default;
    virtual QSet<QString> fileReflectors() const = 0;
    // The peer's URL of the same final file.
    virtual Url remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const = 0;
    // The peer failed to answer or sent what the origin did not: it is left alone for a while.
    virtual void reflectorDidFail(const QString& reflector) { Q_UNUSED(reflector); }
    // The peer sent other bytes than the podcast's server under the same length and ETag: it is
    // not asked again.
    virtual void distrustReflector(const QString& reflector) { reflectorDidFail(reflector); }
};

// Until the local-network file service runs, there are no peers.
class NoFileReflectors : public CacheFileReflectors {
public:
    QSet<QString> fileReflectors() const override { return {}; }
    Url remoteURLWithLocalURL(const Url&, const QString&) const override { return {}; }
};
