/*
 * Recognises a media file's tag format from its first 16 bytes, passes the work to the ID3 or MP4
 * reader, and tidies the chapters and pictures afterwards. readTags fills the asset but does not
 * run the tidy-up itself, so its caller has to call postFlight after a successful read. Open ends
 * are closed by looking at the next list entry, so both lists must already be sorted by start.
 */
#include "BRMetadataReading.h"

#include "BRID3Reader.h"
#include "BRMP4Reader.h"
#include "HVString.h"
#include "HVURL.h"

#include <QRegularExpression>

namespace BRMetadataReading {

Outcome readTags(const std::shared_ptr<BRByteSource>& source, BRMetadataAsset& asset) {
    const std::optional<QByteArray> head = source->read(0, 16);
    if (!head)
        return Outcome::Unreadable;
    // A length of 0 or less means no ID3 tag, and the MP4 check gets its turn. A tag above the
    // limit is turned down before its bytes are read, so a huge length in the header costs no
    // memory.
    if (const qint64 length = BRID3Reader::tagLength(*head); length > 0) {
        if (length > BRID3Reader::kMaximumTagBytes)
            return Outcome::NoKnownTags;
        const std::optional<QByteArray> tag = source->read(0, length);
        if (!tag)
            return Outcome::Unreadable;
        return BRID3Reader::readTagFromBytes(*tag, asset) ? Outcome::Read : Outcome::NoKnownTags;
    }
    if (BRMP4Reader::looksLikeMP4(*head)) {
        const std::optional<BRMP4Reader::Contents> contents = BRMP4Reader::read(source);
        if (!contents)
            return Outcome::Unreadable;
        // The asset is first touched by fill(), so a file with none of these three kinds of
        // metadata leaves it as it was.
        if (!contents->hasITunesMetadata && !contents->hasQuickTimeMetadata && !contents->hasChapterLocale)
            return Outcome::NoKnownTags;
        BRMP4Reader::fill(*contents, asset, source);
        return Outcome::Read;
    }
    return Outcome::NoKnownTags;
}

namespace {

const QRegularExpression& addressPattern() {
    static const QRegularExpression pattern(kHVFoundationURLRegexPattern,
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Cuts at both ends only: "- Notes: " becomes "Notes". The second loop stops at from, so a text of
// nothing but separators becomes empty.
QString trimmedOfSeparators(const QString& text) {
    static const QString separators = QStringLiteral(" -\u2013.,:;&");
    qsizetype from = 0, to = text.size();
    while (from < to && separators.contains(text[from]))
        ++from;
    while (to > from && separators.contains(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// 3599 seconds give "59:59", 3600 give "01:00:00".
QString startTitle(const MediaTime& start) {
    const qint64 total = start.wholeSeconds();
    if (total < 3600)
        return QString::asprintf("%02lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
}

// Only the value of the end is tested, so an unset end and an openEnd() both count as open. Starts
// at 0, 60 and 90 seconds without ends give the ends 60, 90 and openEnd().
template <typename Item>
void closeOpenEnds(QList<Item>& items, const std::function<BRMetadataItem&(Item&)>& timed) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        BRMetadataItem& item = timed(items[i]);
        if (item.end.value != 0)
            continue;
        if (i + 1 < items.size())
            item.end = timed(items[i + 1]).start;
        else
            item.end = MediaTime::openEnd();
    }
}

} // namespace

void postFlightChapters(QList<BRMetadataChapter>& chapters) {
    for (BRMetadataChapter& chapter : chapters) {
        if (chapter.link.isEmpty() && !chapter.title.isEmpty()) {
            QRegularExpressionMatchIterator matches = addressPattern().globalMatch(chapter.title);
            QList<QRegularExpressionMatch> found;
            // A second match is enough to know that the address is not alone, and the title then
            // stays untouched.
            while (matches.hasNext() && found.size() < 2)
                found.append(matches.next());
            if (found.size() == 1 && found[0].hasCaptured(1)) {
                const QString address = found[0].captured(1);
                const Url url = URLWithInsecureString(address);
                if (!url.isFileUrl()) {
                    chapter.link = url.isValid() ? url : Url();
                    QString rest = chapter.title;
                    rest.remove(rest.indexOf(address), address.size());
                    chapter.title = trimmedOfSeparators(rest);
                }
            }
        }
        // Comes after the address was cut out, so a title that was nothing but an address is named
        // by its start as well.
        if (chapter.title.isEmpty())
            chapter.title = startTitle(chapter.start);
    }
    closeOpenEnds<BRMetadataChapter>(chapters, [](BRMetadataChapter& c) -> BRMetadataItem& { return c; });
}

void postFlightImages(QList<BRMetadataImagePtr>& images) {
    // Null entries have to go first, because closing the ends dereferences every pointer.
    images.removeAll(nullptr);
    closeOpenEnds<BRMetadataImagePtr>(images, [](BRMetadataImagePtr& i) -> BRMetadataItem& { return *i; });
}

void postFlight(BRMetadataAsset& asset) {
    postFlightChapters(asset.chapters);
    postFlightImages(asset.images);
}

} // namespace BRMetadataReading
