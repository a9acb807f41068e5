#pragma once

#include "BRSharingPlugin.h"

class ManagedObject;

// Builds the map a stored feed, episode or medium travels in to the services: one entry per
// property of its entity, keyed by the property's name; names ending in "_" and to-one
// relationships left out; the URL-valued properties as QUrl; to-many relationships, only with
// children, as lists of such maps. Properties without a value have no entry.
BRSharingObject sharingObject(const ManagedObject* object, bool withChildren);
