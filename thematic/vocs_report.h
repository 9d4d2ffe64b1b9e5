// Text reports on a thematic vocabulary for people and scripts: a concept
// with its names, domain and relations; the concepts below it; a rubric by
// code or name; and the text entries found at each word of a PLM text.
// Reports are CP1251 lines; the command-line tool converts at its edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TPLMFile;
}

namespace thematic {

class TQuorvyVocs;

// "<id> <name> | <English name> | domain <d> | <relations>", or "" when the
// concept (given by id or by Russian name) is not there.
std::string ConceptReport(TQuorvyVocs& v, std::string_view IdOrName);
// The concept's line, then one indented line per concept below it, down to
// Depth levels (each concept once).
std::string TreeReport(TQuorvyVocs& v, int32_t Id, int32_t Depth);
// "<rubricator>:<rubric> <name line>" with its hosted rubrics, formula
// lines and concept rubrics' concepts; "" when no rubric has that code or
// name.
std::string RubricReport(TQuorvyVocs& v, std::string_view CodeOrName);

// One text entry found at a word of a PLM text.
struct TEntryHit {
  int32_t Index = 0;  // PLM record of the first word
  int32_t Id = 0;     // text-entry id
  int32_t Words = 0;
  std::string Text;  // the lemmas matched
  std::string Info;  // concept ids '@' flag
};

// Every text entry that starts at a word, longest first as the dictionary
// answers them; Lang is the language letter ('R', 'E').
std::vector<TEntryHit> FindEntriesInPlm(TQuorvyVocs& v, const core::TPLMFile& Plm, char Lang);

}  // namespace thematic
