// TSetPrilEnds: the ending table ("terms.adj") that puts an adjective, or a
// word declined like one, into the gender and number of another word by
// replacing its ending. Built once from an extractor's vocabulary folder,
// read-only afterwards.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list_n.h"

namespace dictionaries {
class TAgramTab;
}

namespace facts {

class TSetPrilEnds {
 public:
  // AgramTab: the owner's table (it must outlive this object), or null to
  // load and own "AGRAMTAB.TAB" of Folder. A missing "terms.adj" leaves the
  // table empty.
  TSetPrilEnds(const std::string& Folder, const dictionaries::TAgramTab* AgramTab);
  ~TSetPrilEnds();
  TSetPrilEnds(const TSetPrilEnds&) = delete;
  TSetPrilEnds& operator=(const TSetPrilEnds&) = delete;

  // Word (an upper-case lemma) in the gender and number of the word whose
  // codes are Codes; unchanged when no ending or no gender and number fit.
  std::string ChangeEnding(std::string_view Word, std::string_view Codes) const;
  int Count() const { return FEnds.Count(); }

 private:
  std::unique_ptr<dictionaries::TAgramTab> FOwnTab;
  const dictionaries::TAgramTab* FTab;
  core::TStringListN FEnds;  // sorted; object: index into FForms
  // Per ending: masculine, feminine, neuter and plural replacements.
  std::vector<std::array<std::string, 4>> FForms;
};

}  // namespace facts
