#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// Turns a stored value into what a view shows (and, where allowed, back). Transformers are
// registered once by name at launch and looked up by that name wherever a view or code needs one.
// Used on the main thread.
class ValueTransformer {
public:
    virtual ~ValueTransformer();

    virtual QVariant transformedValue(const QVariant& value) const = 0;

    // A transformer that cannot go back answers a null value from reverseTransformedValue().
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const;

    // The registry. Registering under a name that is taken replaces the earlier transformer;
    // registering none removes the name.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
    static ValueTransformer* valueTransformerForName(const QString& name);
    // Registered names, in the order they were first registered.
    static QStringList valueTransformerNames();
};
