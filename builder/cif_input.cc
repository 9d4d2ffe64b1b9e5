// The reader of TFirstIndex for the CIF text of the thematic analysis: the
// concepts of a document with their ancestors, keywords and rubrics, placed
// at the word positions of its lemma entries.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>

#include "builder/first_index.h"
#include "builder/settings.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/quorvy_dic.h"

namespace builder {
namespace {

// The value of attribute name (written as ` name="value"`) in line.
std::optional<std::string> Attr(std::string_view line, std::string_view name) {
  // The leading space makes the name match as a whole: a search for Id does not stop inside
  // ConceptId="5".
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t b = at + key.size();
  const size_t e = line.find('"', b);
  // A value without its closing quote counts as a missing attribute.
  if (e == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(b, e - b));
}

// A numeric attribute; def when missing, -1 when it is no number.
int32_t IntAttr(std::string_view line, std::string_view name, int32_t def) {
  const std::optional<std::string> v = Attr(line, name);
  if (!v) return def;
  int32_t n = -1;
  return ParseInt32(*v, &n) ? n : -1;
}

// Prefixes are compared with their indentation, so a tag is recognised only at its expected depth.
// A line shorter than the prefix does not match.
bool Starts(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// What ProcCifFile gathers about one concept before it reaches the lemma entries. Rubrics and
// Keywords hold indexes into its local vectors, which stay valid while those vectors grow.
struct TConcept {
  int32_t Rank = 0;
  std::map<int32_t, int32_t> Tree;  // (id, rank) of itself and its ancestors
  std::vector<size_t> Rubrics;
  std::vector<std::string> Conj;
  std::vector<size_t> Keywords;
};

// Links counts the ConjConc lines that tied the rubric to a known concept. With 0 the rubric has
// no word positions and is placed at the start of the document.
struct TRubric {
  std::string Name;
  int32_t Id = 0, Rank = 0, Links = 0;
};

}  // namespace

// Takes the part before the first space: "12.3 Taxes" gives "12.3". A name without a space is
// returned whole.
std::string TFirstIndex::GetRubricsNumb(const std::string& rubr_name) {
  const size_t space = rubr_name.find(' ');
  return space == std::string::npos ? rubr_name : rubr_name.substr(0, space);
}

int32_t TFirstIndex::ProcCifFile(int64_t doc_id, const std::string& fn, TManualThesItems* items,
                                 int32_t zone_ind) {
  if (!IsFile(fn)) return -1;
  core::TStringList sl;
  sl.LoadFromFile(fn);
  return ProcCifFile(doc_id, sl, items, zone_ind);
}

int32_t TFirstIndex::ProcCifFileFromPlm(int64_t doc_id, const std::string& plm_fn,
                                        int32_t zone_ind) {
  if (!CreateTermIndex || !IsFile(plm_fn)) return -1;
  core::TStringList sl;
  sl.LoadFromFile(plm_fn);
  return ProcCifFileFromPlm(doc_id, sl, zone_ind, nullptr);
}

// Without an open Quorvy the CIF stays empty, so nothing is added and the result is still 0. Lines
// are appended to out_cif, whose earlier content is kept.
int32_t TFirstIndex::ProcCifFileFromPlm(int64_t doc_id, const core::TStringList& plm_sl,
                                        int32_t zone_ind, core::TStringList* out_cif) {
  if (!CreateTermIndex) return -1;
  core::TStringList cif;
  if (Quorvy) Quorvy->QuorvySLProc2CIF(&plm_sl, &cif, "");
  if (out_cif != nullptr)
    for (int i = 0; i < cif.Count(); ++i) out_cif->Add(cif[i]);
  return ProcCifFile(doc_id, cif, nullptr, zone_ind);
}

// Reads the sections in order of dependence: concepts first, then the ancestors, keywords and
// rubrics that refer to them, and the lemma entries last, where all of these receive positions. A
// missing section is skipped; -1 is returned only when the term index is off.
int32_t TFirstIndex::ProcCifFile(int64_t doc_id, const core::TStringList& sl,
                                 TManualThesItems* items, int32_t zone_ind, int32_t beg_pos,
                                 int32_t end_pos, int32_t minus_word_pos) {
  if (!CreateTermIndex) return -1;
  const bool check = items != nullptr && items->HasSettings();
  // Keyed by the id that AddFeatIdAndName returned, while later sections look concepts up by the
  // Id written in the text, so the two must agree for a concept to be found.
  std::map<int32_t, TConcept> concepts;
  std::vector<TRubric> rubrics;
  std::vector<std::pair<std::string, int32_t>> keywords;
  int32_t sent_num = 0;
  const int n = sl.Count();

  // Returns n when nothing matches, so a loop that starts one line further does not run, and a
  // section without its closing tag extends to the end of the text.
  auto find_line = [&](int from, std::string_view what) {
    for (int i = from; i < n; ++i)
      if (Starts(sl[i], what)) return i;
    return n;
  };

  // Concepts.
  const int terms_beg = find_line(0, "  <Terms>");
  const int terms_end = terms_beg < n ? find_line(terms_beg, "  </Terms>") : n;
  {
    std::string name;
    for (int i = terms_beg + 1; i < terms_end; ++i) {
      const std::string& line = sl[i];
      if (!Starts(line, "    <Concept ")) continue;
      const int32_t cid = IntAttr(line, "Id", -1);
      const int32_t rank = IntAttr(line, "Rank", 0);
      // A concept line without Name keeps the name of the line before it.
      if (auto v = Attr(line, "Name")) name = *v;
      if (cid < 0 || name.empty()) continue;
      int32_t id = AddFeatIdAndName(kFtTerm, cid, name);
      id = AddFeatIdAndName(kFtTermTree, id, name);
      // The first concept with an id wins; a repeated one is reported and leaves the stored rank
      // unchanged.
      if (concepts.count(id) != 0) {
        PrintLine("Error Term Name or Id! " + name + " " + std::to_string(id));
        continue;
      }
      TConcept& c = concepts[id];
      c.Rank = rank;
      // The concept is an entry of its own tree, so the tree loop at the lemma entries covers it
      // too.
      c.Tree[id] = rank;
    }
  }

  // Ancestors: only after the concepts.
  if (terms_end < n) {
    const int up_beg = find_line(terms_end, "  <UpTrees>");
    const int up_end = up_beg < n ? find_line(up_beg, "  </UpTrees>") : n;
    std::optional<int32_t> ancestor;
    int32_t anc_rank = -1;
    for (int i = up_beg + 1; i < up_end; ++i) {
      const std::string& line = sl[i];
      if (Starts(line, "    <Concept ")) {
        const int32_t aid = IntAttr(line, "Id", -1);
        // A missing Rank repeats the previous ancestor's. The start value of -1 means a first
        // ancestor without a rank is refused below.
        anc_rank = IntAttr(line, "Rank", anc_rank);
        const std::optional<std::string> nm = Attr(line, "Name");
        const std::string name = nm ? core::AnsiUpperCaseN(*nm) : std::to_string(aid);
        // Cleared before the test, so that FromConc lines after a refused ancestor are skipped and
        // do not join the ancestor before it.
        ancestor.reset();
        if (aid >= 0 && anc_rank >= 0) ancestor = AddFeatIdAndName(kFtTermTree, aid, name);
      } else if (Starts(line, "      <FromConc ")) {
        const int32_t cid = IntAttr(line, "Id", -1);
        if (cid < 0 || !ancestor) continue;
        auto it = concepts.find(cid);
        if (it == concepts.end()) {
          PrintLine("Error ParentTermId!");
          continue;
        }
        it->second.Tree[*ancestor] = anc_rank;
      }
    }
    // The ancestor lines may list a concept under itself and overwrite its rank. This restores it:
    // a concept of rank 80 listed under itself with 50 gets 80 back.
    for (auto& [id, c] : concepts) c.Tree[id] = c.Rank;
  }

  // Keywords.
  {
    const int beg = find_line(0, "  <KeyWords>");
    const int end = beg < n ? find_line(beg, "  </KeyWords>") : n;
    for (int i = beg + 1; i < end; ++i) {
      const std::string& line = sl[i];
      if (!Starts(line, "    <KeyWord ")) continue;
      const int32_t cid = IntAttr(line, "ConceptId", -1);
      const std::string name = core::AnsiUpperCaseN(Attr(line, "Name").value_or(""));
      const int32_t rank = IntAttr(line, "Rank", 0);
      auto it = concepts.find(cid);
      // Keywords of unknown concepts are dropped, since only a concept's lemma entries can give
      // them a position.
      if (name.empty() || cid < 0 || it == concepts.end()) continue;
      keywords.emplace_back(name, rank);
      it->second.Keywords.push_back(keywords.size() - 1);
    }
  }

  // Rubricators.
  {
    const int beg = find_line(0, "  <Rubricators>");
    const int end = beg < n ? find_line(beg, "  </Rubricators>") : n;
    std::string prefix, rubricator_id, rname;
    int32_t rrank = 0;
    // The rubric the ConjConc lines below belong to; kNoRubric outside one.
    constexpr size_t kNoRubric = SIZE_MAX;
    size_t current = kNoRubric;
    constexpr std::string_view kConj = "        <ConjConc Id=\"";
    for (int i = beg + 1; i < end; ++i) {
      const std::string& line = sl[i];
      if (Starts(line, "    <Rubricator ")) {
        // Cleared here and at every Rubric line, so ConjConc lines that follow a skipped rubric
        // are not linked to an earlier one.
        current = kNoRubric;
        const std::optional<std::string> nm = Attr(line, "Name");
        // Rubric names are stored under their rubricator: "LAW" and "TAXES" give "LAW/TAXES". A
        // rubricator without a name adds no prefix.
        prefix = nm ? core::AnsiUpperCaseN(*nm) + "/" : std::string();
        if (auto v = Attr(line, "Id")) rubricator_id = *v;
      } else if (Starts(line, "      <Rubric ")) {
        current = kNoRubric;
        const int32_t rid = IntAttr(line, "Id", -1);
        rrank = IntAttr(line, "Rank", rrank);
        if (auto v = Attr(line, "Name")) rname = core::AnsiUpperCaseN(*v);
        if (rid < 0 || rrank < 1) continue;
        const std::string full = prefix + rname;
        // A line ending in "/>" is a rubric with no ConjConc lines inside. It is placed at once at
        // position 1 and kept out of rubrics, so the closing loop does not add it again.
        if (line.size() >= 2 && line[line.size() - 2] == '/') {
          AddFeatPos(full, kFtRubr, rid, 1, doc_id, 1, zone_ind, 1, rrank);
          continue;
        }
        rubrics.push_back({full, rid, rrank, 0});
        current = rubrics.size() - 1;
      } else if (Starts(line, kConj)) {
        // kConj includes the opening quote, so the digits of the id start right after it; a line
        // with no digit there is ignored.
        const size_t b = kConj.size();
        size_t e = b;
        while (e < line.size() && line[e] >= '0' && line[e] <= '9') ++e;
        int32_t cid = -1;
        if (e == b || !ParseInt32(std::string_view(line).substr(b, e - b), &cid)) cid = -1;
        auto it = concepts.find(cid);
        if (cid < 0 || current == kNoRubric || it == concepts.end()) continue;
        it->second.Rubrics.push_back(current);
        ++rubrics[current].Links;
        // Numbers separated by commas; the first that is no number ends
        // the list.
        const std::string ids = Attr(line, "ConjIds").value_or("");
        // With rubricator 3, the list "12,15,x,20" gives 3_12 and 3_15 and stops at x. An empty
        // number, as in "12,,15", stops it as well.
        size_t p = 0;
        while (p < ids.size()) {
          size_t q = ids.find(',', p);
          if (q == std::string::npos) q = ids.size();
          const std::string_view num = std::string_view(ids).substr(p, q - p);
          int32_t v = 0;
          if (num.empty() || num.find_first_not_of("0123456789") != std::string_view::npos ||
              !ParseInt32(num, &v))
            break;
          it->second.Conj.push_back(rubricator_id + "_" + std::to_string(v));
          p = q + 1;
        }
      }
    }
  }

  // Lemma entries.
  {
    const int beg = find_line(0, "  <LemEntries>");
    const int end = beg < n ? find_line(beg, "  </LemEntries>") : n;
    int32_t npos = -1, ppos = -1, len = 1;
    std::string text_name;
    for (int i = beg + 1; i < end; ++i) {
      const std::string& line = sl[i];
      if (Starts(line, "    <LemEntry ")) {
        len = 1;
        const int32_t p = IntAttr(line, "PosInDoc", -1);
        // A missing position stays -1 whatever the shift is. Otherwise the shift is taken off: 120
        // with minus_word_pos 100 becomes 20.
        npos = p == -1 ? -1 : p - minus_word_pos;
        // An entry without SentNum belongs to the sentence of the entry before it.
        sent_num = IntAttr(line, "SentNum", sent_num);
        ppos = IntAttr(line, "BegPos", -1);
        continue;
      }
      // Guards all lines inside a lemma entry. The shifted word position must be above 0, and
      // BegPos must lie within beg_pos to end_pos, both ends included.
      if (!(npos > 0 && ppos >= 0 && beg_pos <= ppos && ppos <= end_pos)) continue;
      if (Starts(line, "      <TextEntry ")) {
        len = 1;
        const int32_t tid = IntAttr(line, "Id", -1);
        if (auto v = Attr(line, "Name")) {
          text_name = core::Trim(*v);
          // Counts words by the starts of runs of spaces, so a double space counts once: "new
          // york city" gives 3. The name is trimmed first, so outer spaces add nothing. The length
          // also applies to the Concept lines that follow.
          for (size_t k = 1; k < text_name.size(); ++k)
            if (text_name[k] == ' ' && text_name[k - 1] != ' ') ++len;
        }
        if (tid >= 0 && !text_name.empty())
          AddFeatPos(text_name, kFtTextEntry, tid, npos, doc_id, sent_num, zone_ind, len, 99);
      } else if (Starts(line, "        <Concept ")) {
        const int32_t cid = IntAttr(line, "Id", -1);
        if (cid < 0) continue;
        auto it = concepts.find(cid);
        if (it == concepts.end()) {
          PrintLine("Error TermId!");
          continue;
        }
        const TConcept& c = it->second;
        AddTermPos(cid, npos, doc_id, sent_num, zone_ind, len, c.Rank);
        if (check) items->CheckTerm(cid);
        // Tree holds the concept itself and its ancestors, each with its own rank, so one
        // occurrence of a concept is also an occurrence of everything above it.
        for (const auto& [tid, trank] : c.Tree) {
          AddTreeTermPos(tid, npos, doc_id, sent_num, zone_ind, len, trank);
          if (check) items->CheckTree(tid);
        }
        // Conj is filled only together with Rubrics, so a concept without rubrics has no
        // conjunctions to place either.
        if (!c.Rubrics.empty()) {
          for (size_t r : c.Rubrics) {
            const TRubric& rb = rubrics[r];
            if (check) items->CheckRubr(rb.Id);
            AddFeatPos(rb.Name, kFtRubr, rb.Id, npos, doc_id, sent_num, zone_ind, len, rb.Rank);
            RubrExpand(rb.Name, rb.Id, npos, doc_id, sent_num, zone_ind, len, rb.Rank);
          }
          for (const std::string& cj : c.Conj)
            AddFeatPos(cj, kFtRubrConj, -1, npos, doc_id, sent_num, zone_ind, len, c.Rank);
        }
        for (size_t k : c.Keywords) {
          if (check) items->CheckKw(keywords[k].first);
          AddNameFeatPos(keywords[k].first, kFtKeyword, npos, doc_id, sent_num, zone_ind, len, 99);
        }
      }
    }
  }

  // Rubrics tied to no concept are added once, at position 1 of sentence 1. The linked ones get
  // their positions from the lemma entries of their concepts.
  for (const TRubric& rb : rubrics) {
    if (rb.Links != 0) continue;
    if (check) items->CheckRubr(rb.Id);
    AddFeatPos(rb.Name, kFtRubr, rb.Id, 1, doc_id, 1, zone_ind, 1, rb.Rank);
    RubrExpand(rb.Name, rb.Id, 1, doc_id, 1, zone_ind, 1, rb.Rank);
  }
  // Must stay after all the Check calls above. It runs for any items passed in, even when they
  // have no settings and check is false.
  if (items != nullptr) AddUnfoundManualItems(doc_id, *items, zone_ind);
  return 0;
}

// The old binding is released first, so after a missing ini file or a failed Open there is none,
// and ProcCifFileFromPlm works with an empty CIF.
void TFirstIndex::AddQuorvy(const std::string& ini_file_name) {
  Quorvy.reset();
  if (!IsFile(ini_file_name)) return;
  LogWriteStr("Quorvy try Open...", true);
  core::TStringList conf;
  conf.LoadFromFile(ini_file_name);
  auto q = std::make_unique<core::TQuorvyDic>(core::ExtractFilePath(ini_file_name), &conf);
  const int32_t code = q->Open();
  // A binding that did not open cannot analyse; the documents are then
  // read without concepts instead of failing one by one.
  if (code != 0 && code != 1) {
    LogWriteStr("Quorvy not opened: " + std::to_string(code), true);
    return;
  }
  // Stored only after Open returned 0 or 1; on any other code q goes out of scope and frees the
  // binding.
  Quorvy = std::move(q);
  LogWriteStr("OK", true);
}

}  // namespace builder
