#pragma once

#include <QByteArray>

#include <cstdint>

// Feed documents the feed benchmarks and the reader's dump make for themselves, each the same bytes
// on every run.

// Plain items: CDATA notes, a few iTunes elements.
QByteArray generatedFeed(int items);
// About 2 KB of escaped HTML per item in the summary and the description, CDATA content and many
// namespaces.
QByteArray realisticFeed(int items);
// An item of a popular show as its host writes it, about 14 KB each.
QByteArray popularShowFeed(int items);

// A feed shaped like what podcast hosts publish: a channel head with a dozen namespaces, the
// owner, categories, images and podcast:* elements, then items with escaped HTML show notes of a
// few KB (or CDATA, as the seed picks per feed), content:encoded, itunes:*, podcast:*, media:*
// and atom:link elements and an enclosure. `notesBytes` is the size of one item's notes as written.
QByteArray realShapedFeed(int items, int notesBytes, std::uint32_t seed);

// A well-formed Atom document whose entries have no enclosure: read twice by the fetch.
QByteArray atomWithoutEnclosures(int entries, int contentBytes);

// A document of random shape: known and unknown elements nested at random, texts with entities,
// CDATA, characters beyond ASCII and now and then a forbidden character, a bare "& ", invalid
// UTF-8, a byte-order mark or another declared encoding.
QByteArray randomFeed(std::uint32_t seed);
