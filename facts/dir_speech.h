// TDirSpeech: direct speech (a quoted remark, its closing quote, a comma and
// a dash, then the author's words) and indirect speech (a sentence with a
// word sequence of "posled.lst"), each with its speaker: the person entry
// found in the author's part. Every speech adds a text entry of group 60
// whose ConcId is the speaker's TEId.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list_n.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace dictionaries {
class TTextEntryList;
}

namespace facts {

inline constexpr int32_t kSpeechGroup = 60;

class TDirSpeech {
 public:
  // Folder: the "DirSpeech" vocabulary folder; every file is optional.
  explicit TDirSpeech(const std::string& Folder);

  // Listing and Html may be null; Html gets the heading line with Title
  // once, before the first speech. Without Entries nothing is found.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* Listing, core::TStringList* Html,
               std::string_view Title, dictionaries::TTextEntryList* Entries) const;

  // Whether a sequence of "posled.lst" begins at token Index: its side
  // (left or right) and the number of its tokens after the first.
  bool MatchSequence(const core::TPLMFile& P, int32_t Index, bool& Left, int32_t& Count) const;

  // One sequence line: its tokens (separators as "@РЗД@") and side.
  static std::vector<std::string> SequenceTokens(std::string_view Text);

 private:
  class TPass;
  struct TSequence {
    std::vector<std::string> Tokens;  // after the first
    bool Left = false;
  };

  void LoadSequences(const std::string& FileName);

  core::TStringListN FAfter, FMest, FStopFio;
  double FMit = 0.333;
  // Per first token, its sequences, the most recently loaded first.
  std::map<std::string, std::vector<TSequence>> FSequences;
};

}  // namespace facts
