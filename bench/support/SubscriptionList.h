#pragma once

#include "BRManagedObjectContext.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "Predicate.h"
#include "SortDescriptor.h"

// The subscriptions list as the window keeps it (subscribed feeds in their order), for the
// benchmarks that link the main window and measure what it lives through.
inline void listSubscribedFeeds(BRSubscriptionFilteringArrayController& feeds,
                                BRManagedObjectContext* context) {
    feeds.setManagedObjectContext(context);
    feeds.setEntityName(QStringLiteral("Feed"));
    feeds.setFetchPredicate(Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}));
    feeds.setSortDescriptors({SortDescriptor(QStringLiteral("rank"))});
    feeds.fetch();
}
