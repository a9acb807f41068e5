#pragma once

#include "CDBase.h"

#include <QList>

class CDEpisode;

// The common base of manual and smart lists ("List", never inserted itself).
class CDList : public CDBase {
public:
    enum Attribute { Name = 1, Rank };

    QString name() const { return stringAttribute(Name); }
    void setName(const QString& v) { setAttributeValue(Name, v); }
    qint32 rank() const { return int32Attribute(Rank); }
    void setRank(qint32 v) { setAttributeValue(Rank, v); }

    // ---- list behaviour (CDListBehaviour.cpp) ----

    // Shown in the lists pane.
    virtual bool isVisible() const { return true; }
    // The list's episodes in its order; none for the base.
    virtual QList<CDEpisode*> sortedEpisodes() { return {}; }
    virtual qint64 numberOfEpisodes() { return 0; }
    // The sum of the episodes' durations in seconds.
    qint64 playbackTime();

protected:
    // Tells observers that sortedEpisodes (and with it numberOfEpisodes) changed.
    void announceSortedEpisodesChanged();
    // The list belongs to the store manager's main context (only those lists observe changes).
    bool isInMainContext() const;
};
