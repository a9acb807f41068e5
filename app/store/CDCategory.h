#pragma once

#include "CDBase.h"

#include <QList>

class CDFeed;

// One category of a feed, optionally below a parent category.
class CDCategory : public CDBase {
public:
    enum Attribute { Title = 1 };
    enum Relationship { Feed = 0, Parent, Children };

    QString title() const { return stringAttribute(Title); }
    void setTitle(const QString& v) { setAttributeValue(Title, v); }

    CDFeed* feed() const;
    void setFeed(CDFeed* feed);
    CDCategory* parent() const;
    void setParent(CDCategory* parent);
    QList<CDCategory*> children() const;
};
