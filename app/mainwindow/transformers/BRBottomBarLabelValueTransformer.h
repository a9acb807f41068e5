#pragma once

#include "ValueTransformer.h"

// The count under a list ("12 Episodes"): empty for no items. The pane sets the format, already
// translated and checked against its English text (FormattedText::checkedFormat).
class BRBottomBarLabelValueTransformer : public ValueTransformer {
public:
    BRBottomBarLabelValueTransformer() = default;
    explicit BRBottomBarLabelValueTransformer(const QString& format) : m_format(format) {}

    // The English format translated with the application's table, falling back to the English
    // text when the translation's placeholders differ.
    static BRBottomBarLabelValueTransformer withLocalizedFormat(const QString& englishFormat);

    QString format() const { return m_format; }
    void setFormat(const QString& format) { m_format = format; }

    QVariant transformedValue(const QVariant& value) const override;

private:
    QString m_format;
};
