#pragma once

#include "Url.h"

#include <QList>
#include <QString>

// One bookmark as a podmarks file carries it: the mark and the episode and feed it belongs to.
struct XPFFBookmark {
    QString episodeHash;
    QString title;
    double position = 0; // seconds
    QString feedTitle;
    Url feedURL;
    Url imageURL;
    QString episodeTitle;
    QString episodeGuid;
};
