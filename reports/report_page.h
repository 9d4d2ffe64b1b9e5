// The report of a request as a whole: the request stage, the fragments, the
// grouping and clustering, and the answer written as an HTML page (inside
// the search page or bare), an XML document or JSON, one block per cluster
// (report type 1) or per document and cluster (type 2), filed under the
// rubrics, the other group or the thesaurus concepts.
//
// Runs in the request's thread on the collection object it holds; returns
// Windows-1251 text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/string_list.h"
#include "core/text_buffer.h"
#include "reports/doc_clusterization.h"
#include "reports/report_clusters.h"
#include "reports/report_params.h"

namespace collection {
class TManyNearSearcher;
class TRubricator;
}  // namespace collection

namespace reports {

// A user-language text to operator text with its names resolved (soft-OR
// 10000, zone 0), appending "<type>_<id>=<name>" lines of the features it
// names to named. Raises on a malformed text.
using TReportTranslate =
    std::function<std::string(const std::string& user_text, core::TStringList& named)>;

struct TReportCalls {
  TReportTranslate Translate;
  // Rewrites the parsed main and additional requests (rubric conjunctions);
  // may be unset.
  std::function<std::string(const std::string& req, core::TStringList& named)> RubrConj;
  TClustSlProc Clp;        // may be unset; clustering then fails with its error
  std::string BasketDocs;  // for the search page around the HTML form
};

// The group of fragments that match no rubric, as every form names it.
std::string OtherGroupName();

// The whole answer. res_req_feats (may be null) receives the features of
// the request. An error of the request stage (a malformed request, a save
// folder that cannot be made) is raised; a later one is answered in the
// output form's error form ("<error message=…/>" for XML and JSON, a table
// for HTML) and logged through the collection.
std::string GetReportDocs(collection::TManyNearSearcher& ns, const TReportParams& p,
                          core::TStringList* res_req_feats, const core::TStringList& param_sl,
                          const TReportCalls& calls);
// The same answer appended to answer, whose memory the caller keeps from
// one request to the next (a fresh text of a large report costs a page
// fault per 4 KiB of it).
void GetReportDocs(collection::TManyNearSearcher& ns, const TReportParams& p,
                   core::TStringList* res_req_feats, const core::TStringList& param_sl,
                   const TReportCalls& calls, core::TTextBuffer& answer);

// The fragment blocks filed under their groups and the groups written
// (without the page frame), for report types 1 and 2; any other type
// writes no blocks. rql may be null.
void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       core::TStringList& out);
// The same lines appended to out, each ended by line_break.
void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       std::string& out, std::string_view line_break);
void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       core::TTextBuffer& out, std::string_view line_break);

}  // namespace reports
