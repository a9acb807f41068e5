#pragma once

#include "CDList.h"

#include <QVariantMap>

// A smart list: a definition dictionary kept as JSON text in `smartPredicate_`.
class CDSmartPlaylist : public CDList {
public:
    enum Attribute { SmartPredicate_ = 3 };

    QString smartPredicate_() const { return stringAttribute(SmartPredicate_); }
    void setSmartPredicate_(const QString& v) { setAttributeValue(SmartPredicate_, v); }

    // The definition decoded from UTF-8 JSON; empty when there is no text or it does not decode.
    QVariantMap smartPredicate() const;
    bool hasSmartPredicate() const;
    // Stores compact JSON; an empty map stores nothing.
    void setSmartPredicate(const QVariantMap& definition);

    // MD5 of the name.
    QString designatedUID() const;
};
