#include "analytics/plagiat.h"

#include <cmath>
#include <memory>

#include "analytics/exec_query.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "index/doc_data_fields.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "views/hl_pos.h"
#include "views/snippet.h"

namespace analytics {
namespace {

// The window query of one sentence's lemmas; its word count in *words.
std::string SentenceRequest(core::TPLMFile& plm, int32_t beg, int32_t end, int32_t* words) {
  std::string r;
  int32_t c = 0;
  for (int32_t k = beg; k <= end && k < plm.Count(); ++k) {
    if (k < 0 || !plm.GetPropIsLemma(k) || plm.GetPropIsShift(k)) continue;
    const core::TPLMStr* s = plm.GetPlmStrs(k);
    if (s->LemCountVar > 1) {
      r += " (/LEM=\"" + s->LemmaStr + "\"";
      for (int32_t j = 1; j < s->LemCountVar && k + j < plm.Count(); ++j)
        r += " OR /LEM=\"" + plm.GetPlmStrs(k + j)->LemmaStr + "\"";
      r += ")";
    } else {
      r += " /LEM=\"" + s->LemmaStr + "\"";
    }
    ++c;
  }
  *words = c;
  // Halves go to the even neighbour (the default rounding mode).
  const long window = std::lrint(c * 1.5);
  return core::Cp("ВОКНЕ") + std::to_string(window) + "(" + r + ")";
}

}  // namespace

std::string PlagiatTextProc(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                            const views::TMorphSlProc& mf, const TTranslatorFor& translator_for,
                            core::TStringList* /*warning_sl*/) {
  if (!mf) throw core::Exception("The morphology library is not loaded");
  std::string report = "<?xml version=\"1.0\" ?>\n<document reference=\"input\">\n";
  core::TStringList text, plm_lines;
  text.SetText(param_sl.Values("text"));
  if (const int32_t status = mf(&text, &plm_lines, nullptr, nullptr); status != 0)
    throw core::Exception("Morphology failed with status " + std::to_string(status));
  core::TPLMFile plm(plm_lines, 5);
  TExecQueryArgs args;
  if (translator_for) args.Translate = translator_for(0.8, 0);
  args.CalcNear = true;
  const auto& beg = plm.SentBegInd();
  const auto& end = plm.SentEndInd();
  for (size_t i = 0; i < beg.size() && i < end.size(); ++i) {
    int32_t words = 0;
    const std::string req = SentenceRequest(plm, beg[i], end[i], &words);
    // A sentence of no words would ask for an empty window.
    if (words == 0) continue;
    const core::TPLMStr* first = plm.GetPlmStrs(beg[i]);
    const core::TPLMStr* last = plm.GetPlmStrs(end[i]);
    const std::string this_len = std::to_string(last->Pos - first->Pos + last->FLen);
    const std::string this_off = std::to_string(first->Pos);
    std::unique_ptr<search::TNearSearchRes> r = GetExecQuery(ns, req, 20, args);
    if (!r) continue;
    for (r->First(); !r->Eof(); r->Next(0)) {
      const search::TDocInfo d = *r->GetCurrDoc();
      views::THLPos hl;
      if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(d.DocId, 0, -1)) hl.SetShifts(*ds);
      const int32_t a = hl.GetShift(d.MinWinPos);
      const int32_t b = hl.GetShift(d.MinWinPos + d.MinWinLen - 1);
      const std::string snippet =
          views::GetDocSnippet(ns, d.DocId, 0, d.MinWinPos, d.MinWinLen, nullptr, 200);
      report +=
          "<feature name=\"plagiarism\" obfuscation=\"...\" source_language=\"ru\" "
          "source_length=\"" +
          std::to_string(b - a) + "\" source_offset=\"" + std::to_string(a) +
          "\" source_reference=\"" + idx::ReplaceXMLStr(ns.GetDocName(d.DocId)) +
          "\" this_language=\"ru\" this_length=\"" + this_len + "\" this_offset=\"" + this_off +
          "\" txt_extraction_err=\"0\" type=\"tembrin\">\n";
      report += "<req>" + idx::ReplaceXMLStr(req) + "</req>\n";
      report += "<fnd>" + idx::ReplaceXMLStr(snippet) + "</fnd>\n";
      report += "</feature>\n";
    }
  }
  report += "</document>\n";
  return report;
}

}  // namespace analytics
