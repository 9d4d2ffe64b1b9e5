// TSubGeo: the sub-geography extractor. It finds places below the level of
// towns (streets, squares, districts) as a phrase of its list ("улица",
// "ул.") joined with the capitalised words, numbers or quoted name before
// or after it, and adds one text entry of group 35 per place. The phrase
// store is built by the constructor and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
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
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

class TSetPrilEnds;

class TSubGeo {
 public:
  // Folder: the "SubGeo" vocabulary folder. Raises when AGRAMTAB.TAB cannot
  // be read; a missing "subgeo.dsq" finds nothing.
  explicit TSubGeo(const std::string& Folder);
  ~TSubGeo();
  TSubGeo(const TSubGeo&) = delete;
  TSubGeo& operator=(const TSubGeo&) = delete;

  // Entries must be given; XmlOut, Aux and Flag are not used.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* XmlOut, core::TStringList* Aux,
               bool Flag, dictionaries::TTextEntryList* Entries);

  // Whether a phrase starts at token Index: its value and last token.
  bool MatchPhrase(const core::TPLMFile& P, int32_t Index, std::string& Value, int32_t& End) const;
  static std::string NormToken(std::string_view Text);
  // The tokens of a phrase name: capital or digit runs, "@РЗД@" for a
  // blank, any other character alone.
  static std::vector<std::string> PhraseTokens(std::string_view Name);
  int32_t PhraseCount() const { return static_cast<int32_t>(FPhrases.size()); }

 private:
  struct TPhrase {
    std::vector<std::string> Further;
    std::string Value;
  };
  void LoadPhrases(const core::TStringList& Lines);

  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  std::unique_ptr<TSetPrilEnds> FPrilEnds;
  std::vector<TPhrase> FPhrases;
  // First token -> its phrases, newest first.
  std::map<std::string, std::vector<int32_t>> FFirst;
};

}  // namespace facts
