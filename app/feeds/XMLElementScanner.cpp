/*
 * Drives expat over a byte array and forwards start tags to the handler. A ScanState on scan()'s
 * stack travels through expat as user data, so the C callbacks can reach the handler, keep the
 * counts and stop the parser. Whatever ends the reading early is turned into one Error after the
 * loop.
 */
#include "XMLElementScanner.h"

#include "BRFeedDocumentReader.h"

#include <expat.h>

namespace {

struct ScanState {
    XML_Parser parser = nullptr;
    const XMLElementScanner::StartHandler* handler = nullptr;
    int depth = 0;
    qint64 elements = 0;
    bool limitHit = false;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* state = static_cast<ScanState*>(data);
    ++state->depth;
    // Depth is tested first, so a tag that is too deep is not added to the element count. The
    // 256th nested level is still reported; the 257th stops the reading before the handler sees
    // it.
    if (state->depth > XMLElementScanner::kMaximumDepth ||
        ++state->elements > XMLElementScanner::kMaximumElements) {
        state->limitHit = true;
        // XML_FALSE makes the stop final: XML_Parse then returns an error status, which ends the
        // loop in scan().
        XML_StopParser(state->parser, XML_FALSE);
        return;
    }
    XMLElementScanner::Attributes attributes;
    // Expat passes names and values alternately in one array that ends with a null pointer.
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        attributes.insert(QString::fromUtf8(atts[i]), QString::fromUtf8(atts[i + 1]));
    (*state->handler)(QString::fromUtf8(name), attributes);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    --static_cast<ScanState*>(data)->depth;
}

} // namespace

Error XMLElementScanner::scan(const QByteArray& data) {
    ScanState state;
    state.handler = &m_handler;
    XML_Parser parser = XML_ParserCreate(nullptr);
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, &onStart, &onEnd);

    Error error;
    // XML_Parse takes its length as an int, so large input goes in slices of 1 GiB: 2.5 GiB makes
    // three calls, the third flagged as last.
    constexpr qsizetype slice = 1 << 30;
    XML_Status status = XML_STATUS_OK;
    qsizetype offset = 0;
    do {
        const qsizetype length = std::min(slice, data.size() - offset);
        // The last flag lets expat report a document that breaks off. Empty data also gets one
        // such call, and so ends in an error rather than passing as a clean reading.
        const bool last = offset + length >= data.size();
        status = XML_Parse(parser, data.constData() + offset, int(length), last);
        offset += length;
        if (last)
            break;
    } while (status == XML_STATUS_OK);
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser);
        // A stop has its own code; other failures are expat's number plus the base, so a
        // mismatched tag, 7 in expat, becomes 107.
        const qint64 reported = state.limitHit || code == XML_ERROR_ABORTED
                                    ? BRFeedDocumentReader::kStoppedCode
                                    : BRFeedDocumentReader::kExpatCodeBase + code;
        const QString what = state.limitHit ? QStringLiteral("document nested too deeply or too large")
                                            : QString::fromLatin1(XML_ErrorString(code));
        error = Error(kXMLParserErrorDomain, reported,
                      QStringLiteral("%1 (line %2, column %3)")
                          .arg(what)
                          .arg(XML_GetCurrentLineNumber(parser))
                          .arg(XML_GetCurrentColumnNumber(parser)));
    }
    // The message above asks the parser for its line and column, so it can be freed only now.
    XML_ParserFree(parser);
    return error;
}
