// The XML document of one document's facts: "<fields>" with the summary
// key lines (analytics, markers, sentiment, aspect sentiment, e-mail
// signature records) and "<entity>" with one element line per entity, in
// the fixed order of the scans over the text-entry list.
#pragma once

#include "facts/entity_lines.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace dictionaries {
class TTextEntryList;
}

namespace facts {

// Appends the document's lines to SL; SignatureRecords go last in
// "<fields>". Raises core::Exception when a grouped rank does not fit a
// signed 32-bit integer.
void WriteXmlDocument(const core::TPLMFile& P, const dictionaries::TTextEntryList& L,
                      const TLines& SignatureRecords, core::TStringList& SL);

}  // namespace facts
