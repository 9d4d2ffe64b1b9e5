// TSignature: the salutation and the signature of a mail in its PLM text.
// The first salutation phrase ("first.txt") that starts a line gives an
// entry of group 191 and, when a name follows on its line, one of 193 for
// the rest; the first signature phrase ("signatire.txt") that starts a line
// and is not followed by punctuation gives 194 and, for the text after it
// up to an empty line or the sentence end, 196. The dictionary's look-ups
// write its caches: one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kSalutationGroup = 191;
inline constexpr int32_t kSalutationRestGroup = 193;
inline constexpr int32_t kSignatureGroup = 194;
inline constexpr int32_t kSignatureTextGroup = 196;

class TSignature {
 public:
  // Folder: the "Signature" vocabulary folder. A missing list is reported
  // by the loader and stays empty.
  explicit TSignature(const std::string& Folder);
  ~TSignature();
  TSignature(const TSignature&) = delete;
  TSignature& operator=(const TSignature&) = delete;

  void ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries);

 private:
  class TPass;
  std::unique_ptr<dictionaries::TLEDic> FDic;
};

}  // namespace facts
