/*
 * Turns dictionary hits in a parsed text into position entries. For each hit ProcPLM drops
 * unsuitable readings, walks left over agreeing adjectives, then walks right over genitive words
 * to take in further hits, all within one sentence. The span a..b and the normalised name grow
 * side by side, and one entry is added at the end.
 */
#include "facts/positions.h"

#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/set_pril_ends.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::ReadingEnd;

constexpr int64_t kDicHashSize = 1048576;
constexpr int32_t kLEPosition = 1;

}  // namespace

TPositions::TPositions(const std::string& Folder) {
  FDic = std::make_unique<dictionaries::TLEDic>(kDicHashSize);
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  FDic->LoadFromPCFFile(VocFile(Folder, "positions.pcf"), kLEPosition);
  // FPrilEnds is handed a bare pointer to this table, so the table has to exist first. The class
  // declares FPrilEnds after FAgramTab, so it is also destroyed before the table.
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  FPrilEnds = std::make_unique<TSetPrilEnds>(Folder, FAgramTab.get());
}

TPositions::~TPositions() = default;

void TPositions::ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2,
                         bool Flag, dictionaries::TTextEntryList* Entries) {
  (void)Aux1;
  (void)Aux2;
  (void)Flag;
  if (Entries == nullptr) return;
  static const std::string kAfter = Cp("ПОСЛЕ"), kPlural = Cp("мн"), kAdj = Cp("П"),
                           kNoun = Cp("С"), kGenitive = Cp("рд");
  dictionaries::TLERes res;
  FDic->ProcPLM(P, res);
  const int32_t count = P.Count();
  const std::vector<dictionaries::TLEFind> hits = internal::HitsInText(res, P);
  const int32_t hn = static_cast<int32_t>(hits.size());
  for (int32_t i = 0; i < hn; ++i) {
    const dictionaries::TLEFind& hit = hits[i];
    const int32_t first = hit.PLMBegIndex;
    const core::TPLMStr* ft = P.GetPlmStrs(first);
    if (P.GetPropInParentheses(first) || ft->UpperFirstStr == kAfter) continue;
    bool plural = false;
    // One word may have several readings in consecutive records. A single plural reading whose
    // lemma equals the dictionary text is enough to drop the hit.
    for (int32_t r = first; r < ReadingEnd(P, first); ++r) {
      const core::TPLMStr* rec = P.GetPlmStrs(r);
      if (rec->LemmaStr == hit.LEStr && FAgramTab->MIIsNumber(rec->CodeMorphInf, kPlural))
        plural = true;
    }
    if (plural) continue;

    // The name starts from the dictionary entry's parameter, not from the words as they stand in
    // the text.
    std::string name =
        dictionaries::TLEDic::GetParameterFromDOgString(FDic->GetLEInfoStr(hit.LEIndex, 0), 1);
    int32_t a = first, b = hit.PLMEndIndex;
    const int32_t sentence = ft->Sentence;
    const std::string& headCodes = ft->CodeMorphInf;

    // Each adjective found goes in front of the name, so walking backwards keeps the text order.
    // Records with GetPropIsRzd are stepped over, but a moves only on an accepted adjective, so
    // they never become the left edge by themselves.
    for (int32_t n = a - 1; n >= 1 && P.GetPlmStrs(n)->Sentence == sentence; --n) {
      if (P.GetPropIsLemma(n)) {
        int32_t found = -1;
        for (int32_t r = n; r < ReadingEnd(P, n) && found < 0; ++r) {
          const std::string& codes = P.GetPlmStrs(r)->CodeMorphInf;
          if (FAgramTab->MIIsPartOfSpeech(codes, kAdj) &&
              FAgramTab->CheckCoordination(codes, headCodes))
            found = r;
        }
        if (found < 0) break;
        // The adjective's lemma gets an ending that fits the head's codes, so the name agrees
        // within itself whatever case the text uses.
        const std::string adj = FPrilEnds->ChangeEnding(P.GetPlmStrs(found)->LemmaStr, headCodes);
        name = core::TPLMFile::SetLemBB(adj, P.GetPlmStrs(n)->Prms, nullptr) + " " + name;
        a = n;
      } else if (!P.GetPropIsRzd(n)) {
        break;
      }
    }

    // k is the next hit that may be absorbed; hits i+1 to k-1 have been taken in already.
    int32_t k = i + 1;
    std::string c;  // codes of the first genitive adjective met
    bool haveC = false;
    for (int32_t j = b + 1; j < count && P.GetPlmStrs(j)->Sentence == sentence; ++j) {
      if (P.GetPropIsLemma(j)) {
        bool accepted = false;
        for (int32_t r = j; r < ReadingEnd(P, j); ++r) {
          const std::string& codes = P.GetPlmStrs(r)->CodeMorphInf;
          const bool agrees = !haveC || FAgramTab->CheckCoordination(codes, c);
          const bool genAdj = !FAgramTab->CheckPadejAndPOS(codes, kAdj, kGenitive).empty();
          const bool genNoun = !FAgramTab->CheckPadejAndPOS(codes, kNoun, kGenitive).empty();
          // A further position must begin exactly at this word and have a genitive reading. Taking
          // it in moves b but does not set accepted, so the walk goes on past this word only if a
          // later reading is an agreeing genitive adjective.
          if (k < hn && hits[k].PLMBegIndex == j && (genNoun || genAdj) && agrees) {
            b = hits[k].PLMEndIndex;
            ++k;
            continue;
          }
          if (genAdj && agrees) {
            if (!haveC) {
              c = codes;
              haveC = true;
            }
            // An adjective lets the walk continue without moving b, so adjectives with no position
            // after them stay outside the entry.
            accepted = true;
            break;
          }
        }
        if (!accepted) break;
      } else if (!P.GetPropIsRzd(j)) {
        break;
      }
    }
    // The complement is copied as it stands in the text, since it is already genitive. Setting i
    // to k - 1 keeps absorbed hits from giving entries of their own: with i = 4 and k = 6, hit 5
    // is skipped and the loop goes on at 6.
    if (k > i + 1) {
      name += " " + core::Trim(P.GetSentText(P.Next(hit.PLMEndIndex, 1), b));
      i = k - 1;
    }
    const core::TPLMStr* bt = P.GetPlmStrs(a);
    const core::TPLMStr* et = P.GetPlmStrs(b);
    // The end offset is inclusive: a last word at 10 with length 5 ends at 14.
    Entries->Add(bt->Pos, et->Pos + et->FLen - 1, P.GetSentTextLem(a, b), name, 25, -1, a, b, "",
                 -1, "", 1, 1);
  }
}

}  // namespace facts
