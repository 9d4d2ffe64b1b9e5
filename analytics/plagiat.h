// The text-reuse report of a submitted text: each sentence of the text,
// as a window query of its lemmas, is run over the collection, and every one
// of the best documents found becomes a "plagiarism" element with the place
// of the matching window in that document and the place of the sentence in
// the submitted text. An operation of the collection object, run in the
// calling thread on the object the thread holds.
#pragma once

#include <string>

#include "analytics/informer.h"
#include "views/doc_text.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The report (lines each ended by LF) for the parameter "text" (CP1251).
// mf turns text lines into PLM lines; translator_for gives the query
// language's translator. A sentence without lemma words asks nothing.
// Raises on a failing morphology call or a query the language refuses.
std::string PlagiatTextProc(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                            const views::TMorphSlProc& mf, const TTranslatorFor& translator_for,
                            core::TStringList* warning_sl);

}  // namespace analytics
