/*
 * Keeps a category's links to its feed, parent and children in numbered relationships, cast here
 * to their entity classes.
 */
#include "CDCategory.h"

#include "CDFeed.h"

CDFeed* CDCategory::feed() const {
    return static_cast<CDFeed*>(toOne(Feed));
}
void CDCategory::setFeed(CDFeed* feed) {
    setToOne(Feed, feed);
}
CDCategory* CDCategory::parent() const {
    return static_cast<CDCategory*>(toOne(Parent));
}
void CDCategory::setParent(CDCategory* parent) {
    setToOne(Parent, parent);
}
QList<CDCategory*> CDCategory::children() const {
    return toManyAs<CDCategory>(Children);
}
