#pragma once

class ObjectModel;

// The store's object model ("Model1"): the eleven entities, their attributes, relationships,
// delete rules and indexes, each entity made of its class (CDFeed, CDEpisode, ...).
namespace StoreModel {

// Built once, on first use; never released.
const ObjectModel* model1();

} // namespace StoreModel
