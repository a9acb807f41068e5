#pragma once

#include "CDBase.h"

// The common base of manual and smart lists ("List", never inserted itself).
class CDList : public CDBase {
public:
    enum Attribute { Name = 1, Rank };

    QString name() const { return stringAttribute(Name); }
    void setName(const QString& v) { setAttributeValue(Name, v); }
    qint32 rank() const { return int32Attribute(Rank); }
    void setRank(qint32 v) { setAttributeValue(Rank, v); }
};
