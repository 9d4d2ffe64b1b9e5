// TPositions: the position extractor. It finds job titles and offices from
// its dictionary in a PLM text, grows each over the agreeing adjectives on
// its left and over genitive complements that are further positions on its
// right, and adds one text entry of group 25 per position. Vocabularies are
// loaded by the constructor and only read afterwards.
#pragma once

#include <memory>
#include <string>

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

class TPositions {
 public:
  // Folder: the "Position" vocabulary folder. Raises when AGRAMTAB.TAB
  // cannot be read.
  explicit TPositions(const std::string& Folder);
  ~TPositions();
  TPositions(const TPositions&) = delete;
  TPositions& operator=(const TPositions&) = delete;

  // Aux1, Aux2 and Flag are not used.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2, bool Flag,
               dictionaries::TTextEntryList* Entries);

 private:
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<TSetPrilEnds> FPrilEnds;
};

}  // namespace facts
