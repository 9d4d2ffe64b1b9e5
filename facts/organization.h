// TOrganization: the organisation extractor. Its dictionary holds whole
// organisation names and organisation-type words; a type word found in a
// text grows into a name over the adjectives before it and the genitive
// words, numbers and quoted names after it. Each name becomes a text entry
// of group 10 and, once per distinct name, an "org" element. Vocabularies
// are loaded by the constructor and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core

namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

class TSetPrilEnds;

class TOrganization {
 public:
  // Folder: the "Org" vocabulary folder. Raises when AGRAMTAB.TAB cannot be
  // read.
  explicit TOrganization(const std::string& Folder);
  ~TOrganization();
  TOrganization(const TOrganization&) = delete;
  TOrganization& operator=(const TOrganization&) = delete;

  // XmlOut receives the "org" elements; Entries the text entries (may be
  // null). Aux and Flag are not used.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut, core::TStringList* Aux,
               bool Flag, dictionaries::TTextEntryList* Entries);

  static bool IsMonth(std::string_view Lemma);

 private:
  // Quote walks of one document, found once so that no walk rescans.
  struct TQuoteIndex {
    std::vector<int32_t> Close;     // per token: the closing quote a walk from it ends at
    std::vector<int32_t> CapsUpTo;  // capitalised tokens before each index
  };
  bool ExpandName(int32_t& B, int32_t& E, const std::string& TypeText, const core::TPLMFile& P,
                  const TQuoteIndex& Quotes, std::string& Name) const;

  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  std::unique_ptr<TSetPrilEnds> FPrilEnds;
};

}  // namespace facts
