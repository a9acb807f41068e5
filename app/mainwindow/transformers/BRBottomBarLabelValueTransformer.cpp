#include "BRBottomBarLabelValueTransformer.h"

#include "FormattedText.h"
#include "Localization.h"

BRBottomBarLabelValueTransformer
BRBottomBarLabelValueTransformer::withLocalizedFormat(const QString& englishFormat) {
    return BRBottomBarLabelValueTransformer(FormattedText::checkedFormat(englishFormat, ls(englishFormat)));
}

QVariant BRBottomBarLabelValueTransformer::transformedValue(const QVariant& value) const {
    const qint64 count = value.toLongLong();
    if (count <= 0)
        return QString();
    // There is no singular form: one item reads with the plural word.
    return FormattedText::format(m_format, {count});
}
