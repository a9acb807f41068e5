#pragma once

#include "ManagedObject.h"
#include "Url.h"

#include <QString>

// The base of every entity class: the `uid` identity given at insertion (and at fetch when a
// stored object has none) and the URL views of the "..._" string attributes.
class CDBase : public ManagedObject {
public:
    enum Attribute { UidAttribute = 0 };

    QString uid() const { return stringAttribute(UidAttribute); }
    void setUid(const QString& uid) { setAttributeValue(UidAttribute, uid); }

    // True while the object has never been saved.
    bool isNew() const { return isInserted(); }

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // A new UUID string: upper-case hexadecimal with hyphens.
    static QString newUUIDString();

protected:
    // The stored string as a URL: empty when there is none or it is not a valid URL.
    Url urlAttribute(int index) const;
    // Stores the URL's exact string; an empty URL clears the attribute.
    void setUrlAttribute(int index, const Url& url);
};
