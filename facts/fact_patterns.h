// TFacts: facts found by patterns ("facts.fct" of the "Facts" vocabulary
// folder) that join words of the text with entries other extractors found
// before (persons, positions, dates, organisations, regions, places,
// speeches, thematic terms and rubrics). Every match adds one kind-2000
// entry whose DopInfo names, per filled role, the entry that fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace dictionaries {
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kFactGroup = 2000;

class TFacts {
 public:
  // Opens the thesaurus of Folder/Thes (when there is one) for the term
  // roles and loads
  // Folder/facts.fct. A pattern line that cannot be stored, or whose role
  // would not make an element name, is skipped with a "FACT ERROR: " line
  // naming the file and the line; a missing file leaves no patterns.
  explicit TFacts(const std::string& Folder);
  ~TFacts();
  TFacts(const TFacts&) = delete;
  TFacts& operator=(const TFacts&) = delete;

  // Adds the facts of one document to Entries (and their listing to
  // Listing when given). A failure propagates; the facts added before it
  // stay in Entries.
  void ProcPLM(const core::TPLMFile& PLM, dictionaries::TTextEntryList& Entries,
               core::TStringList* Listing);

  int32_t PatternCount() const { return FPatterns; }

 private:
  void LoadFactFile(const std::string& FileName);

  std::unique_ptr<dictionaries::TLEDic> FDic;
  int32_t FPatterns = 0;
};

}  // namespace facts
