// The text-style classifier's reading of PLM text (the morphology library's
// annotated text): one SWord record per token with its text, numbers, kind,
// readings and descriptor items, and the verb tense of every two-letter
// grammatical code from the grammatical table "AGRAMTAB.TAB".
//
// The reader is tolerant: a malformed line is reported on the error stream
// and reading goes on. Its limits shape the features the model was trained
// on, so they are kept as they are: the last token of a text is never
// returned, the last descriptor item of a line without a reading part is
// dropped, and codes of several two-letter pieces become several readings.
//
// Blanks are the six classic ones; no locale is consulted. Thread-safe
// (except for the messages on the error stream).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace style {

// Kind codes of the morphology library's kind list.
constexpr int32_t kKindPunct = 2;
constexpr int32_t kKindSeparator = 3;
constexpr int32_t kKindWord = 4;
constexpr int32_t kKindWordInitial = 5;
constexpr int32_t kKindNumber = 6;
constexpr int32_t kKindNumberLetters = 7;
constexpr int32_t kKindHashTag = 13;
constexpr int32_t kKindMention = 14;

struct SMorphInfo2 {
  std::string lemma;
  std::string code;  // one two-letter grammatical code (one byte for a last odd piece)
  char mark = 0;     // the byte that introduces the reading part
};

struct SWord {
  std::string text;
  int32_t offset = 0;        // second number of the token line
  int32_t sourceLength = 0;  // third number
  int32_t length = 0;        // first number
  int32_t kind = 0;
  std::vector<SMorphInfo2> readings;
  std::set<std::string> descriptors;  // the kind name and the items after it
};

enum TimeType { kPresent = 0, kPast = 1, kFuture = 2 };
using TenseTable = std::map<std::string, TimeType>;

// A cursor over PLM text, standing in for the input stream of the reader.
class PlmInput {
 public:
  explicit PlmInput(std::string_view text) : text_(text) {}
  // One line without its line feed; false (and end of input) when the input
  // ended before a line feed was met.
  bool GetLine(std::string& line);
  // The next byte, or -1 at the end (which then counts as reached).
  int Peek();
  bool Eof() const { return eof_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// Parses one token or continuation line into word and reading.
void ProcessGraStr(std::string& line, SWord& word, SMorphInfo2& reading);
// Reads one token: its line and its continuation lines. The record is left
// as it was when the input ended while reading its first line.
void ReadWord(PlmInput& in, SWord& word);
// Appends one record per token; with a non-zero limit, stops before the
// first token whose offset is greater than it.
void LoadGraFile(PlmInput& in, std::vector<SWord>& words, uint32_t limit);
// Fills the tense table; "Error opening file: <path>" when unreadable.
bool LoadAgramTab(const std::string& path, TenseTable& tenses);

}  // namespace style
