// TReference: pronoun reference. Third-person and relative pronouns
// ("он", "её", "которые") are linked to the word or to the person or
// organisation entry they stand for, searched backwards past a clause
// boundary within two sentences ("который" within its own), ranked by
// distance, case and a person or thing context. Each resolved pronoun gets
// a text entry of group 140 that names its antecedent.
#pragma once

#include <cstdint>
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

inline constexpr int32_t kReferenceGroup = 140;
// The backward scan of one pronoun never passes more tokens than this.
inline constexpr int32_t kMaxReferenceDistance = 999;

class TReference {
 public:
  // Folder: the "Reference" vocabulary folder. Raises when AGRAMTAB.TAB
  // cannot be read; the four phrase lists are optional.
  explicit TReference(const std::string& Folder);
  ~TReference();
  TReference(const TReference&) = delete;
  TReference& operator=(const TReference&) = delete;

  // Aux1, Aux2 and Flag are not used. A failure propagates; the entries
  // written before it stay.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2, bool Flag,
               dictionaries::TTextEntryList* Entries);

  // One of the token's readings has codes of a pronoun ("ч" or "ш" first).
  static bool IsPronounToken(const core::TPLMFile& P, int32_t Index);

 private:
  class TPass;

  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
};

}  // namespace facts
