// CMorph: the morphology engine behind one handle of the library. It owns
// the options, every dictionary and list that analysis needs (through the
// vocabulary manager), the two result buffers handed out by the exports,
// and the parts that work over the dictionaries: the PLM writer,
// postmorphology and highlighting.
// Life cycle: construct, config, LoadVocs once, then any number of texts.
//
// Not thread-safe: one engine serves one call at a time. Engines never touch
// the process locale; their own streams carry locale_cp1251.
#pragma once

#include <array>
#include <boost/program_options.hpp>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "morphology/highlighter.h"
#include "morphology/plm_writer.h"
#include "morphology/postmorph.h"
#include "morphology/statistics.h"
#include "morphology/token.h"
#include "morphology/tokenizer.h"
#include "morphology/vocabulary_manager.h"
#include "morphology/word_analysis.h"
#include "morphology/word_cache.h"

namespace morphology {

namespace internal {
class SerialTasks;
}

class CMorph {
 public:
  CMorph();
  CMorph(const CMorph&) = delete;
  CMorph& operator=(const CMorph&) = delete;
  virtual ~CMorph();

  // Declares the options, parses argv and the configuration file it names
  // ("[vocs]" stands for the "vocs" value), and adds the generic and
  // configuration groups to visible. Throws boost::program_options::error on
  // a malformed command line or configuration file.
  void config(int argc, const char** argv, boost::program_options::variables_map& vm,
              boost::program_options::options_description& visible);
  // Loads the data files of dir (vocsDir when empty), in a fixed order.
  void LoadVocs(std::string dir);

  // One analysis run: PLM text to plm, the sentence table to sts when given.
  void ProcessFile(std::istream& in, std::ostream& plm, std::ostream* sts = nullptr,
                   std::ostream* ml = nullptr, std::ostream* off = nullptr);
  // Analyses a zero-terminated text; returns the PLM text in a malloc'ed
  // buffer the caller frees, its length (without the zero) in *length.
  char* processFile(const char* text, unsigned* length);
  // The same run over a text already in memory.
  void ProcessText(const std::string& text, std::ostream& plm, std::ostream* sts = nullptr,
                   std::ostream* ml = nullptr, std::ostream* off = nullptr);
  // The run of the exports: PLM text and sentence table replace the contents
  // of plm and *sts (their capacity is kept for the next text).
  void ProcessText(const std::string& text, std::string& plm, std::string* sts);
  // The same with the PLM text written into room: its first bytes, up to
  // the length returned and a zero byte after them; the rest of room is
  // room for the next text, already made.
  size_t ProcessTextInRoom(const std::string& text, std::string& room, std::string* sts);
  // Reads the stream into one string and appends its tokens to tokens.
  void LoadText(std::istream& in, std::vector<SLemma>& tokens);

  // Stages of a run (morph_run.cc): sentences and paragraphs, the capital
  // mark inside sentences, and dictionary look-up into compounds.
  void processSentences(std::vector<SLemma>& tokens);
  void processUpperCase(std::vector<SLemma>& tokens);
  void ProcessTokens(std::vector<SLemma>& tokens, std::vector<SCompound>& compounds);

  // User dictionary and expressions (morph_expressions.cc).
  void loadUserVoc(const std::string& path);
  bool findUserVoc(SLemma& word);
  bool findUserVoc(SCompound& compound);
  // The case rule of the user dictionary: a lower-case entry serves lower-case
  // and capitalised words, a capitalised one capitalised words, an upper-case
  // one upper-case words; a word in mixed case takes no entry.
  static bool userVocCaseCheck(const SLemma& entry, const SLemma& token);
  void LoadExpressionsFromFile(const std::string& path);
  // Marks the first and last compounds of every known expression; of the
  // expressions that begin at one word the first in file order that matches.
  void ProcessExpression(std::vector<SCompound>& compounds);
  // An adjective reading agrees with a noun reading in case, number and gender.
  bool Agreement(const SMorphInfo& adjective, const SMorphInfo& noun) const;

  // Batch runs of the command-line tool (morph_batch.cc). A path whose
  // result file would be the path itself, a folder, "." and ".." are
  // skipped with a note on the error stream: an input is never truncated.
  void ProcessFile(const std::string& path);
  void LoadText(const std::string& path, std::vector<SLemma>& tokens);
  // Returns how many files the pattern matched.
  size_t ProcessWildcardFile(const std::string& pattern);
  void ProcessDir(const std::string& folder);
  // Returns when every result handed to the writing thread is in place and
  // counted in batchErrors, with every message before it printed; rethrows
  // what the writing failed with. Call before reading batchErrors or
  // printing between batch runs.
  void FinishBatch();
  // Counts the word forms of the matching ".htm" files and of the ".htm"
  // files in matching ".zip" archives (at most maxFiles files) and writes
  // the forms seen at least minCount times to output.
  void calculateIdf(const std::string& pattern, const std::string& output, unsigned maxFiles,
                    unsigned minCount);
  void calculateIdf(std::map<std::string, unsigned>& counts, const std::string& path);

  // Reading a PLM text back (morph_plm.cc); plmWriter writes it.
  void readToken(const std::string& line, size_t& pos, SLemma& token);
  SMorphInfo readMI(const std::string& line, size_t& pos, const SLemma& token);
  SCompound readCompound(std::istream& is);
  void loadDocumentFromStream(std::istream& is, std::vector<SCompound>& compounds);

  // Sentence-position statistics and learning data (sent_stat.cc).
  void addSentStatData(const std::vector<SCompound>& compounds);
  std::string probability(SLemma word, const std::string& keyYes, const std::string& keyNo,
                          const std::string& prefix) const;
  void processSentencesForML(const std::vector<SCompound>& compounds, std::ostream& features,
                             std::ostream* offsets);

  // Exact-match limits of word analysis.
  int32_t shortLength = 3;
  int32_t shortLengthConsonant = 6;
  // Set only by the command-line tool.
  bool debug = false;
  bool buildStat = false;
  bool buildSentStat = false;
  bool mlOutput = false;
  // Files of the batch runs whose results could not be written, or that
  // were too long to analyse.
  size_t batchErrors = 0;
  // Set by the command-line tool: the batch runs create and write their
  // result files on a thread of their own while the next file is analysed
  // (creating tens of thousands of files crash-safe took more kernel time
  // than the analysis), and a run's results are in place only after
  // FinishBatch. The files, the messages and their order are the same as
  // when they are written in place; only an input skipped because one of
  // its results is another name of it is analysed first.
  bool overlapWrites = false;
  // The longest file the batch runs analyse, in bytes (0: no limit): the
  // analysis holds about a hundred bytes of working memory per byte of a
  // text, so a longer file is refused with a message, its results kept.
  static constexpr uint64_t kDefMaxTextSize = uint64_t{16} << 20;
  uint64_t maxTextSize = kDefMaxTextSize;
  bool mlNoPunct = false;
  bool mlNoCase = false;
  std::string vocsDir = "vocs";
  std::ofstream debugLog;
  // Results handed out by the exports; valid until the next call. And the
  // copy of the export's input, whose room serves the next text.
  std::string plmBuffer;
  std::string stsBuffer;
  std::string inputBuffer;
  Statistics sentStat;  // "etc/sentstat.txt"
  std::set<std::string> shortWords;
  CVocabularyManager vocabularyManager;
  // The parts that work over the dictionaries: declared after them, which
  // they refer to, and after the debug switch and trace postmorphology uses.
  CPlmWriter plmWriter{vocabularyManager};
  CPostMorph postmorph{vocabularyManager, debug, debugLog};
  CHighlighter highlighter{vocabularyManager};
  Tokenizator tokenizer;
  // "etc/user.txt": upper-cased text of an entry -> the entry with its
  // readings (marked '*') and parts.
  std::map<std::string, SCompound> userVoc;
  // "ru/OBOR.dic": upper-cased first word -> the further words (upper-cased)
  // of each expression that begins with it, in file order.
  std::map<std::string, std::vector<std::vector<std::string>>> expressions;
  // Readings of the words analysed lately; emptied by LoadVocs and
  // loadUserVoc and when the short-word limits change.
  WordCache wordCache;

  // Symbol classes of word analysis: ASCII white space and control bytes,
  // ASCII punctuation, and "-", extended by the symbol vocabulary. Held per
  // engine, so one engine's vocabulary never changes another's.
  std::array<bool, 256> _SpaceVector{};
  std::array<bool, 256> _PunctVector{};
  std::array<bool, 256> _HyphenVector{};

 private:
  // Analysis up to the compounds that are written (shared by every run).
  void AnalyseText(const std::string& text, std::vector<SCompound>& compounds, std::ostream* ml,
                   std::ostream* off);

  // Word analysis over the engine's tables, user dictionary and cache.
  WordAnalysis MakeWordAnalysis();
  // Ends a run: empties the list, keeping the room of an ordinary text.
  void ReleaseLists();
  // The rooms of a compound's lists, kept for the next text's tokens (by
  // ReleaseLists, or as soon as the compound is written).
  void KeepRooms(SCompound& compound);
  // Empties the list, keeping the room of an ordinary text.
  void EndLists();
  // Runs work of the batch runs that writes files or messages: on the
  // writing thread, after everything handed to it before, or at once.
  void InOrder(std::function<void()> work);

  // The compound list of a run, and the token list it is made from; both
  // kept between runs so that a text reuses the room of the one before.
  std::vector<SCompound> compounds_, tokens_;
  // Emptied reading lists of the tokens of texts before, for the words of
  // the next (ReleaseLists keeps them, word analysis takes them).
  std::vector<std::vector<SMorphInfo>> readingRooms_;
  // The input, PLM text and sentence table of the tool's file runs, kept
  // between files for the same reason.
  std::string inputText_, plmText_, stsText_;
  // By the upper-cased first byte of the expression keys (256: the empty
  // key), a bit for each key length (31: 31 and longer); worked out again
  // when the number of keys changes.
  std::array<uint32_t, 257> expressionStarts_{};
  size_t expressionStartsFor_ = 0;
  // The threads of the batch runs that create and write result files and
  // that name them (with every message) in order, started by the first
  // file; declared last so that they finish their work while the engine is
  // whole, the naming one first as it waits for the other.
  std::unique_ptr<internal::SerialTasks> preparer_;
  std::unique_ptr<internal::SerialTasks> writer_;
};

}  // namespace morphology
