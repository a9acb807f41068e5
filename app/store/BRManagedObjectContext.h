#pragma once

#include "ManagedObjectContext.h"

// The store's context class.
class BRManagedObjectContext : public ManagedObjectContext {
    Q_OBJECT
public:
    using ManagedObjectContext::ManagedObjectContext;

    // The entity name immediately followed by the uid.
    static QString cacheKeyForEntityName(const QString& entityName, const QString& uid) {
        return entityName + uid;
    }
};
