/*
 * Gives a stored feed setting typed accessors over the generic attribute calls of CDBase, and a
 * link to the feed it belongs to. No field records which type a setting uses, so whoever reads a
 * key must use the accessor of the type it was written with.
 */
#pragma once

#include "CDBase.h"

class CDFeed;

// One per-feed setting: a key and a value in the field of its type.
class CDFeedProperty : public CDBase {
public:
    enum Attribute { Key = 1, StringValue, BoolValue, IntegerValue, DoubleValue, DateValue };
    enum Relationship { Feed = 0 };

    QString key() const { return stringAttribute(Key); }
    void setKey(const QString& v) { setAttributeValue(Key, v); }
    QString stringValue() const { return stringAttribute(StringValue); }
    void setStringValue(const QString& v) { setAttributeValue(StringValue, v); }
    bool boolValue() const { return boolAttribute(BoolValue); }
    void setBoolValue(bool v) { setAttributeValue(BoolValue, v); }
    qint32 integerValue() const { return int32Attribute(IntegerValue); }
    void setIntegerValue(qint32 v) { setAttributeValue(IntegerValue, v); }
    // A second name for integerValue: both pairs work on the one IntegerValue attribute.
    qint32 int32Value() const { return integerValue(); }
    void setInt32Value(qint32 v) { setIntegerValue(v); }
    double doubleValue() const { return doubleAttribute(DoubleValue); }
    void setDoubleValue(double v) { setAttributeValue(DoubleValue, v); }
    // Dates are held as a plain double, in an attribute apart from DoubleValue.
    double dateValue() const { return doubleAttribute(DateValue); }
    void setDateValue(double v) { setAttributeValue(DateValue, v); }

    CDFeed* feed() const;
    void setFeed(CDFeed* feed);
};
