#pragma once

#include "Error.h"
#include "FetchRequest.h"
#include "ObjectID.h"
#include "ObjectModel.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class ManagedObject;
class ManagedObjectContext;
class SqliteStatement;

// A stored row's values, read without making its object.
struct StoredRow {
    ObjectID id;
    QVariantList values; // in the order of the keys asked for
};

// What a fetch request matches in a root context, for code that compares many objects' values
// and changes a few: the objects the context holds with their values (loaded or changed) come as
// objects, exactly as a fetch answers them; the rows of all others come as the stored values of
// the given plain (not deferred) attributes, and no object is made for them. Neither list has an
// order; the request's order and limit are not applied. False (with the reason) for a request the
// store cannot answer, a key that is no plain attribute, or a child context.
bool fetchStoredRows(ManagedObjectContext* context, const FetchRequest& request, const QStringList& keys,
                     QList<StoredRow>* rows, QList<ManagedObject*>* held, Error* error = nullptr);

// An attribute's value as the store keeps it in a row's column (null when the column is).
QVariant storedAttributeValue(const SqliteStatement& row, int column, AttributeType type);
