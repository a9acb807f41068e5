/*
 * Reads and sets a setting's feed here, where the cast has the full CDFeed class at hand.
 */
#include "CDFeedProperty.h"

#include "CDFeed.h"

CDFeed* CDFeedProperty::feed() const {
    return static_cast<CDFeed*>(toOne(Feed));
}
void CDFeedProperty::setFeed(CDFeed* feed) {
    setToOne(Feed, feed);
}
