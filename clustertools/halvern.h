// Halvern, the n-gram brick builder: reads files of <doc> records, registers
// their documents in the files table, turns each text and title into a
// normalised vector of character n-grams and merges the run's postings into
// the reverse bricks on disk (one body and head per index type); with "-i"
// it instead counts n-gram document frequencies over a list of text files.
// THalvern is one run: built from the settings, run once, destroyed. Not
// thread-safe; the program holds a lock on the working folder while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clustertools/brick_format.h"
#include "clustertools/decode_table.h"
#include "clustertools/files_table.h"
#include "clustertools/tool_units.h"
#include "core/text_fragments.h"

namespace clustertools::halvern {

// Called at named points of the brick commit ("after-body"); a test throws
// from it to stand for a crash there.
extern std::function<void(std::string_view stage)> TEST_fault;

// The section "halvern" of the settings file and the counter file.
class TConfig {
 public:
  // Throws the conversion error on a bad decimal value or counter file.
  explicit TConfig(const std::string& iniPath = "config.ini");
  // Writes the counter file (temp and rename). Errors are reported on the
  // error stream, never thrown: this also runs from the destructor.
  void SaveCounter() const;
  ~TConfig();

  bool IgnoreStopSymbols = true;
  bool UseDecodeTable = false;
  bool AdvancedData = false;
  int32_t N = 3;
  int32_t Offset = 0;
  int32_t MinDF = 0;
  int32_t MaxDF = 0;
  double DaysDelta = 30;
  std::string InputFile = "./InputFile.txt";
  std::string FilesTable = "./FilesTable.tbl";
  std::string DecodeTable = "./DecodeTable.txt";
  std::string ReverseBrickDir = "./ReverseBrick";
  std::string StopSymbols = "./StopSymbols.txt";
  std::string IdfFile = "./IdfFile.txt";
  std::string CounterFile = "./CounterFile.txt";
  uint32_t counter = 1;  // the lowest id a new document may get
};

class THalvern {
 public:
  enum class TOutcome { kComplete, kCanceled };

  explicit THalvern(const std::string& iniPath = "config.ini") : config(iniPath) {}

  // The incremental brick update; kCanceled when the input file is missing.
  TOutcome Run();
  // The document-frequency mode ("-i"); kCanceled when the list is missing.
  TOutcome RunIdf();

  // The next complete record from cursor (buffer holds the file's bytes, up
  // to the first zero byte); false at the end. A record that misses an
  // element, or whose "</doc>" is missing, is skipped with a warning naming
  // its byte offset.
  bool ReadDoc(std::string_view buffer, size_t& cursor, TDoc& doc, std::string& text);
  void LoadStopSymbols();
  void AddText(const std::string& text, uint32_t docId, bool advanced, int indexType);
  void BuildVectors();
  uint32_t EncodeNgram(std::string_view text) const;
  static std::string DecodeNgram(uint32_t code);

  void LoadIdf(const std::string& path);
  void SaveIdf(const std::string& path) const;

  TConfig config;
  TFilesTable files;
  TDecodeTable decode;
  std::set<std::string> stopSymbols;
  std::map<uint32_t, uint32_t> documentFrequency;
  std::map<uint32_t, uint32_t> oldCounts;  // the count file of "-i"
  std::array<std::map<uint32_t, std::vector<TWBlock>>, kIndexTypes> forward;
  std::array<std::map<uint32_t, std::vector<TWBlock>>, kIndexTypes> reverse;
  std::array<THead, kIndexTypes> heads;

 private:
  void ProcessFile(const std::string& path);
  // Finishes or drops a brick commit an earlier run left half done, and
  // loads each type's head when its own body exists.
  void LoadBricks();
  void SaveBricks();
  std::string TypeFolder(int type) const;
  bool decodeCodes_ = false;  // AddText numbers n-grams through the decode table
  core::TPatternIndex symbolIndex_;
};

}  // namespace clustertools::halvern
