/*
 * Builds the Russian run-time dictionary from its source lists and holds the format helpers and
 * paradigm registry that the English build uses too. buildRuVocs drives the work: it checks the
 * lists, loads the decode tables and paradigms into vocs_, and then makes one automaton after
 * another. Word lists take the same path each time: text lines fill a converter's prefix tree,
 * which becomes a graph and is saved as a binary file. The steps hand data on through files as
 * well as through vocs_, so their order matters: the merged word list and suffix.bin must exist
 * before the proper-name endings can be expanded.
 */
#include "morphology/vocs_builder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "morphology/dag_converter.h"
#include "morphology/direct_acyclic_graph.h"
#include "morphology/internal/vocs_builder_text.h"
#include "morphology/paradigm_format.h"

namespace morphology {

namespace {

using internal::LineReader;
using internal::NextToken;
using internal::Reversed;

// One line of the text form: a key and a reading. False when the line holds
// no key or no whole reading.
bool ParseKeyReading(const std::string& line, std::istringstream& parser, std::string* key,
                     SMorphInfo* mi) {
  // NextToken moves pos past the key, so the reading is parsed from exactly where the key ended.
  size_t pos = 0;
  *key = NextToken(line, &pos);
  if (key->empty()) return false;
  // Callers reuse one stream for a whole file. str() replaces the text but keeps the state flags,
  // so without clear() the end-of-input flag left by one line would make the next extraction fail.
  parser.clear();
  parser.str(line.substr(pos));
  return static_cast<bool>(parser >> *mi);
}

// Truncates an existing file. On failure the message is printed here and the stream comes back in
// a failed state, so callers test it and return without a second report. Binary mode keeps '\n' as
// one byte on platforms that would otherwise translate it.
std::ofstream OpenForWriting(const std::string& path, const char* message) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) std::cerr << message << path << "\n";
  return out;
}

// Graph is a separate parameter because the prefix list uses another converter and graph pair than
// the lists of readings. Graph is named explicitly by the caller, while Converter is deduced.
template <typename Graph, typename Converter>
void FinishGraph(Converter& converter, const std::string& bin, bool debug,
                 const std::string& afterLoading, const std::string& afterConversion,
                 const std::string& afterBinarization) {
  // This dump has to come before the conversion, which changes the tree held by the converter; the
  // dump after it shows the result of that change.
  if (debug) converter.savePrefixTreeToFile(afterLoading);
  converter.convertPrefixTreeToGraph();
  if (debug) converter.savePrefixTreeToFile(afterConversion);
  converter.saveToBinaryFile(bin);
  if (debug) {
    // The third dump is made from a graph loaded back from the file just written, so it shows what
    // a reader of the binary gets and not what the converter holds in memory.
    Graph graph;
    graph.loadFromBinaryFile(bin);
    graph.saveToTextFile(afterBinarization);
  }
}

}  // namespace

// The result and dump folders are made here so a fresh source tree builds.
void MakeBuildFolders(const std::string& folder) {
  // With an error_code the call reports a file system failure through ec instead of throwing. A
  // folder that exists already is not an error, so repeated builds can call this freely.
  std::error_code ec;
  for (const char* sub : {"/ru", "/eng", "/src/test"}) {
    // Missing parents are made as well, so "/src/test" also creates "/src" where needed.
    std::filesystem::create_directories(folder + sub, ec);
  }
}

namespace {

bool Readable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) return true;
  std::cerr << "Error opening file: " << path << "\n";
  return false;
}

// A source list that can be read, holds at least one line that is not
// blank where needs_entries (an empty list gives a dictionary that knows no
// word), where text_only no zero byte (a binary file would be taken apart
// into garbage entries; the word-form list alone stores zero bytes), and
// ends with a line end (every line is written whole: a list without one was
// cut, and its last entry with the rest of the list is lost).
bool UsableList(const std::string& path, bool needs_entries, bool text_only) {
  if (!Readable(path)) return false;
  std::ifstream in(path, std::ios::binary);
  bool entries = false;
  // Starting with a line end lets a file of zero bytes pass the cut-short test below; whether such
  // a list is acceptable is then decided by needs_entries alone.
  char last = '\n';
  char buf[65536];
  // The last read normally comes up short and sets the fail state although it delivered bytes.
  // Testing gcount() keeps that block: a file of 70000 bytes gives one block of 65536 and one of
  // 4464, and the next read gives 0 and ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const std::string_view chunk(buf, static_cast<size_t>(in.gcount()));
    if (text_only && chunk.find('\0') != std::string_view::npos) {
      std::cerr << "Not a text list: " << path << "\n";
      return false;
    }
    entries = entries || chunk.find_first_not_of(" \t\r\n") != std::string_view::npos;
    // The loop condition guarantees at least one byte in the block, so back() is valid. After the
    // loop this is the final byte of the file.
    last = chunk.back();
  }
  if (last != '\n') {
    std::cerr << "List cut short (its last line has no end): " << path << "\n";
    return false;
  }
  if (!entries && needs_entries) {
    std::cerr << "No entries in list: " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

// Fixes the graph type for converters that hold readings, so that the English half can use the
// template, which is local to this file.
void VocsBuilder::Finish(CDirectAcyclicGraphConverter& converter, const std::string& bin,
                         bool debug, const std::string& afterLoading,
                         const std::string& afterConversion, const std::string& afterBinarization) {
  FinishGraph<CDirectAcyclicGraph>(converter, bin, debug, afterLoading, afterConversion,
                                   afterBinarization);
}

bool VocsBuilder::buildVocs(const std::string& folder, bool debug) {
  // Both builds run before the results are combined. Joining the calls with && directly would skip
  // English whenever Russian fails.
  const bool ru = buildRuVocs(folder, debug);
  const bool eng = buildEngVocs(folder, debug);
  return ru && eng;
}

// ---------------------------------------------------------------------------
// Shared formats.

bool VocsBuilder::loadDecode(const std::string& path, EncodeMap& map,
                             std::vector<std::string>& table) {
  LineReader in(path);
  if (!in.ok()) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  map.clear();
  table.clear();
  std::string line;
  while (in.Next(&line)) {
    size_t pos = 0;
    std::string entry = NextToken(line, &pos);
    // Ids are positions in table, so a repeated entry must not use one up: the lines a, b, a, c
    // give a=0, b=1, c=2.
    if (map.count(entry) != 0) continue;
    // The map copies the entry and takes the current size as its id before the string is moved
    // into the table. Swapping the two steps would store a moved-from key and an id one too high.
    map.emplace(entry, table.size());
    table.push_back(std::move(entry));
  }
  return true;
}

void VocsBuilder::saveDecode(const std::string& path, const std::vector<std::string>& table) {
  std::ofstream out = OpenForWriting(path, "Error opening file: ");
  if (!out) return;
  // The line position is the id, counted from 0, so the table has to be written in order and
  // without gaps.
  for (const std::string& s : table) out << s << '\n';
}

bool VocsBuilder::loadParadigmsFromTextFile(const std::string& path, ParadigmTable& table) {
  LineReader in(path);
  if (!in.ok()) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  table.clear();
  std::string line;
  // One line is one paradigm and its position is the paradigm id. A line without a whole entry
  // still adds an empty paradigm, which keeps the ids of the following lines in place.
  while (in.Next(&line)) {
    std::vector<SMorphInfo> paradigm;
    size_t pos = 0;
    for (;;) {
      unsigned long v[3];
      bool whole = true;
      for (unsigned long& x : v) {
        const std::string t = NextToken(line, &pos);
        auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        // A token counts only if from_chars consumes it to its end. In "12 3 4x" the third number
        // stops before the x, so the entry is dropped and the line ends there; entries read
        // earlier on the line stay.
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) whole = false;
        if (!whole) break;
      }
      if (!whole) break;  // an incomplete entry ends the line
      SMorphInfo mi;
      mi.tail = static_cast<uint16_t>(v[0]);
      mi.deftong = static_cast<uint16_t>(v[1]);
      mi.cutLength = static_cast<uint8_t>(v[2]);
      paradigm.push_back(mi);
    }
    table.push_back(std::move(paradigm));
  }
  return true;
}

void VocsBuilder::saveParadigmsToTextFile(const std::string& path, const ParadigmTable& table) {
  std::ofstream out = OpenForWriting(path, "Error opening file: ");
  if (!out) return;
  for (const auto& paradigm : table) {
    for (size_t i = 0; i < paradigm.size(); ++i) {
      if (i > 0) out << '\t';
      // The conversion to unsigned matters for cutLength: an 8-bit value would be printed as a
      // character and not as a number.
      out << unsigned{paradigm[i].tail} << ' ' << unsigned{paradigm[i].deftong} << ' '
          << unsigned{paradigm[i].cutLength};
    }
    out << '\n';
  }
}

void VocsBuilder::saveParadigmsToBinaryFile(const std::string& path, const ParadigmTable& table) {
  std::ofstream out = OpenForWriting(path, "Error opening file: ");
  if (!out) return;
  std::string record;
  for (const auto& paradigm : table) {
    // The buffer is reused between paradigms, so it is emptied before each record. Records are
    // written one after another in id order, with nothing added between them.
    record.clear();
    EncodeParadigm(&record, paradigm);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

int VocsBuilder::registerParadigm(const std::set<SMorphInfo>& forms, ParadigmTable& table) {
  // The table is scanned once into an index of its sets; a paradigm holding
  // two equal entries can never equal a set of its size and is left out.
  ParadigmIndex& index = paradigmIndex_[&table];
  // A table smaller than its index was cleared or reloaded since the last call, so the remembered
  // ids no longer hold and the index is rebuilt from the start.
  if (index.indexed > table.size()) index = ParadigmIndex{};
  // Picks up paradigms that reached the table by another way, such as loadParadigmsFromTextFile.
  // Work done in earlier calls is not repeated.
  for (; index.indexed < table.size(); ++index.indexed) {
    std::vector<SMorphInfo> sorted = table[index.indexed];
    // A std::set iterates in ascending order, so a table row must be sorted the same way before
    // the two can be compared as vectors. The row in the table keeps its own order, since a copy
    // is sorted.
    std::sort(sorted.begin(), sorted.end());
    bool distinct = true;
    for (size_t i = 1; i < sorted.size() && distinct; ++i) distinct = sorted[i - 1] < sorted[i];
    // emplace leaves an existing key alone, so of several equal paradigms the lowest id wins.
    if (distinct) index.ids.emplace(std::move(sorted), static_cast<int>(index.indexed));
  }
  std::vector<SMorphInfo> key(forms.begin(), forms.end());
  auto found = index.ids.find(key);
  if (found != index.ids.end()) return found->second;
  // With 3 paradigms in the table and no match, the new one gets id 3 and indexed becomes 4, so
  // the next call does not scan it again. An empty set is a valid key and shares one id like any
  // other.
  const int id = static_cast<int>(table.size());
  table.push_back(key);
  index.ids.emplace(std::move(key), id);
  index.indexed = table.size();
  return id;
}

// ---------------------------------------------------------------------------
// Russian.

bool VocsBuilder::loadRuSmallVoc(const std::string& path,
                                 std::map<std::string, std::list<SMorphInfo>>& small) {
  LineReader in(path);
  if (!in.ok()) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  std::string line;
  while (in.Next(&line)) {
    // Lines without '%', or without a '*' after it, are skipped.
    const size_t percent = line.find('%');
    if (percent == std::string::npos) continue;
    const size_t star = line.find('*', percent + 1);
    if (star == std::string::npos) continue;
    size_t i = percent + 1;
    uint8_t cut = 0;
    // Digits directly after '%' are the cut length and the text from there to '*' is the ending.
    // "%2ab*cd" gives cut 2, ending "ab" and code "cd"; without digits the cut stays 0.
    while (i < star && line[i] >= '0' && line[i] <= '9') {
      cut = static_cast<uint8_t>(cut * 10 + (line[i] - '0'));
      ++i;
    }
    SMorphInfo mi;
    mi.cutLength = cut;
    mi.tail = static_cast<uint16_t>(
        vocs_.getEncode(line.substr(i, star - i), vocs_.ruTailEncode, vocs_.ruTailDecode));
    mi.deftong = static_cast<uint16_t>(
        vocs_.getEncode(line.substr(star + 1), vocs_.ruDeftongEncode, vocs_.ruDeftongDecode));
    mi.paradigm = 0;
    mi.classLetter = 0;
    mi.mark = '=';
    // The text before '%' is turned round to give the key that updateRuBigVoc compares with the
    // word-form list. A form that occurs on several lines collects its readings in file order.
    small[Reversed(line.substr(0, percent))].push_back(mi);
  }
  return true;
}

void VocsBuilder::updateRuBigVoc(const std::string& source, const std::string& result,
                                 const std::map<std::string, std::list<SMorphInfo>>& small) {
  LineReader in(source);
  if (!in.ok()) {
    std::cerr << "Error occurred opening file: " << source << "\n";
    return;
  }
  std::ofstream out = OpenForWriting(result, "Error occurred opening file: ");
  if (!out) return;
  std::istringstream parser;
  std::string line, key;
  SMorphInfo mi;
  while (in.Next(&line)) {
    if (!ParseKeyReading(line, parser, &key, &mi)) continue;
    // The small dictionary replaces a form's readings and does not add to them: one entry there
    // drops all lines of that form from the source.
    if (small.count(key) != 0) continue;
    out << key << ' ' << mi << '\n';
  }
  for (const auto& [word, readings] : small) {
    for (const SMorphInfo& r : readings) out << word << ' ' << r << '\n';
  }
}

void VocsBuilder::buildRuTailsVoc(const std::string& source, const std::string& result) {
  LineReader in(source);
  if (!in.ok()) {
    std::cerr << "Error occurred opening file: " << source << "\n";
    return;
  }
  std::map<std::string, std::set<SMorphInfo>> endings;
  std::istringstream parser;
  std::string line, key;
  SMorphInfo mi;
  while (in.Next(&line)) {
    if (!ParseKeyReading(line, parser, &key, &mi)) continue;
    // A reading that cuts nothing has no ending to learn from, and at least one character must
    // remain in front of the cut part because the key below includes it.
    if (mi.cutLength == 0 || mi.cutLength >= key.size()) continue;
    // Clearing what is specific to one word lets equal endings from different words collapse into
    // one element of the set.
    mi.paradigm = 0;
    mi.classLetter = 0;
    mi.mark = '-';
    // The key is the cut part plus the character before it, reversed. For a key of 6 bytes with
    // cut 2, substr(3) takes the last 3 bytes.
    endings[Reversed(key.substr(key.size() - mi.cutLength - 1))].insert(mi);
  }
  std::ofstream out = OpenForWriting(result, "Error occurred opening file: ");
  if (!out) return;
  for (const auto& [ending, readings] : endings) {
    for (const SMorphInfo& r : readings) out << ending << ' ' << r << '\n';
  }
}

bool VocsBuilder::loadRuSuffixVocToDag(CDirectAcyclicGraphConverter& converter,
                                       const std::string& path) {
  LineReader in(path);
  if (!in.ok()) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  const uint16_t emptyTail =
      static_cast<uint16_t>(vocs_.getEncode("", vocs_.ruTailEncode, vocs_.ruTailDecode));
  std::string line, first;
  bool isFirst = true;
  while (in.Next(&line)) {
    // The first line supplies the second half of the code for the whole list, so it must be
    // remembered before any code is built. If its second character is 'a', a later line with 'c'
    // there gets "ca", and the first line itself gets "aa".
    if (isFirst) first = line;
    isFirst = false;
    // The grammar code of a line: its second character and the second
    // character of the first line; the third character is not used.
    std::string code;
    if (line.size() > 1) code.push_back(line[1]);
    if (first.size() > 1) code.push_back(first[1]);
    SMorphInfo mi;
    mi.classLetter = line.empty() ? 0 : line[0];
    mi.mark = '-';
    mi.cutLength = 0;
    mi.tail = emptyTail;
    mi.deftong =
        static_cast<uint16_t>(vocs_.getEncode(code, vocs_.ruDeftongEncode, vocs_.ruDeftongDecode));
    // The suffix starts at the fourth character. The minimum keeps pos inside lines shorter than
    // that; a line that yields no suffix is not inserted.
    size_t pos = std::min<size_t>(3, line.size());
    const std::string suffix = NextToken(line, &pos);
    if (!suffix.empty()) (void)converter.insertToPrefixTree({Reversed(suffix), mi});
  }
  return true;
}

// Applies whole paradigms to known name suffixes. Each proper-name reading is brought to its
// normal form, the suffixes matching the end of that form are looked up, and the paradigm's
// entries then inflect the suffix alone. Needs the merged word list, suffix.bin and the loaded
// ruParadigms.
void VocsBuilder::expandRuSuffixVoc(const std::string& folder, bool debug) {
  const std::string source = folder + "/src/test/ru_big_and_small.txt";
  LineReader in(source);
  if (!in.ok()) {
    std::cerr << "Error occurred opening file: " << source << "\n";
    return;
  }
  CDirectAcyclicGraph suffixes;
  suffixes.loadFromBinaryFile(folder + "/ru/suffix.bin");
  std::map<std::string, std::set<SMorphInfo>> keys;
  std::istringstream parser;
  std::string line, word;
  SMorphInfo r;
  while (in.Next(&line)) {
    if (!ParseKeyReading(line, parser, &word, &r)) continue;
    if (!IsProperNameClass(r.classLetter)) continue;
    const std::string normal = vocs_.getRuNormForm(word, r);
    // The suffix automaton holds reversed keys, so the normal form is reversed to match from its
    // end. d is the matched length, and p below is the last d characters of the form.
    for (const auto& [s, d] : suffixes.findAllPartialMatch(Reversed(normal))) {
      if (s.classLetter != r.classLetter) continue;
      // Paradigm ids come from a text list, so they are checked before they index the table.
      if (r.paradigm >= vocs_.ruParadigms.size()) continue;
      const std::string p = normal.substr(normal.size() - static_cast<size_t>(d));
      for (const SMorphInfo& e : vocs_.ruParadigms[r.paradigm]) {
        // The cut has to leave at least one character of the suffix. With d = 3 an entry that cuts
        // 2 is used and one that cuts 3 is skipped.
        if (e.cutLength >= d) continue;
        // getRuNormForm applies a cut and a tail, and here it runs in the other direction: a
        // paradigm entry turns the normal ending into an inflected one.
        const std::string f = vocs_.getRuNormForm(p, e);
        if (f.empty()) continue;
        SMorphInfo mi;
        mi.deftong = e.deftong;
        mi.tail = r.tail;
        mi.paradigm = r.paradigm;
        // What the entry appended is what a reading of the inflected ending has to cut off. If e
        // cuts 1 and appends 2 characters to a 3-character suffix, f has 4 characters and
        // cutLength is 2.
        mi.cutLength = static_cast<uint8_t>(vocs_.getRuTailDecode(e.tail).size());
        mi.classLetter = r.classLetter;
        mi.mark = '-';
        // Many names share a suffix and a paradigm, so the same reading turns up repeatedly; the
        // set keeps one of each.
        keys[Reversed(f)].insert(mi);
      }
    }
  }
  CDirectAcyclicGraphConverter converter;
  for (const auto& [key, readings] : keys) {
    for (const SMorphInfo& mi : readings) (void)converter.insertToPrefixTree({key, mi});
  }
  const std::string test = folder + "/src/test/";
  Finish(converter, folder + "/ru/suffix_extended.bin", debug, test + "ru_suffix_extended.txt",
         test + "ru_suffix_extended_after_convertation.txt",
         test + "ru_suffix_extended_after_binarization.txt");
}

void VocsBuilder::createMorphTable(const std::string& source, const std::string& result) {
  LineReader in(source);
  if (!in.ok()) {
    std::cerr << "Error opening file: " << source << "\n";
    return;
  }
  std::ofstream out = OpenForWriting(result, "Error opening file: ");
  if (!out) return;
  std::istringstream parser;
  std::string line, word;
  SMorphInfo mi;
  while (in.Next(&line)) {
    if (!ParseKeyReading(line, parser, &word, &mi)) continue;
    // Columns are the form, its normal form and the decoded grammar code, separated by tabs.
    out << word << '\t' << vocs_.getRuNormForm(word, mi) << '\t'
        << vocs_.getRuDeftongDecode(mi.deftong) << '\n';
  }
}

bool VocsBuilder::buildRuVocs(const std::string& folder, bool debug) {
  const std::string src = folder + "/src/ru/";
  const std::string test = folder + "/src/test/";
  const std::string ru = folder + "/ru/";
  // Every list is needed for a usable dictionary: a missing one stops the
  // Russian build before anything is written.
  bool complete = true;
  // UsableList stands on the left of && so that it runs even after a failure, and one run reports
  // each unusable list.
  for (const char* name : {"deftong_decode.txt", "tail_decode.txt", "paradigms.txt"})
    complete = UsableList(src + name, true, true) && complete;
  complete = UsableList(src + "big.txt", true, false) && complete;
  for (const char* name : {"MRRLITW.SL", "MASUFF.SUF", "MAPREF.pre"})
    complete = UsableList(src + name, false, true) && complete;
  if (!complete) return false;
  MakeBuildFolders(folder);

  // The decode tables come first: the numeric ids in the other lists refer to them, and the later
  // getEncode calls must find these entries under their ids.
  loadDecode(src + "deftong_decode.txt", vocs_.ruDeftongEncode, vocs_.ruDeftongDecode);
  loadDecode(src + "tail_decode.txt", vocs_.ruTailEncode, vocs_.ruTailDecode);

  std::cout << "processing ru paradigms ...\n";
  loadParadigmsFromTextFile(src + "paradigms.txt", vocs_.ruParadigms);
  saveParadigmsToBinaryFile(ru + "paradigms.bin", vocs_.ruParadigms);
  if (debug) {
    // The dump comes from a table read back from the binary file, so it also exercises the binary
    // reader.
    ParadigmTable back;
    vocs_.loadParadigmsFromBinaryFile(ru + "paradigms.bin", back);
    saveParadigmsToTextFile(test + "ru_paradigms.txt", back);
  }

  std::cout << "processing ru small voc ...\n";
  std::map<std::string, std::list<SMorphInfo>> small;
  loadRuSmallVoc(src + "MRRLITW.SL", small);
  // Written with or without debug, because the big automaton and the proper-name expansion read
  // this file.
  updateRuBigVoc(src + "big.txt", test + "ru_big_and_small.txt", small);

  std::cout << "generating tails voc ...\n";
  // Endings are taken from big.txt itself, not from the merged list, so the small dictionary's
  // readings do not contribute to them.
  buildRuTailsVoc(src + "big.txt", src + "tails.txt");

  std::cout << "processing ru big voc ...\n";
  {
    // The block limits the converter's lifetime, so its tree is released before the next list is
    // loaded.
    CDirectAcyclicGraphConverter converter;
    converter.loadPrefixTreeFromFile(test + "ru_big_and_small.txt", false);
    Finish(converter, ru + "big.bin", debug, test + "ru_big_after_loading.txt",
           test + "ru_big_after_convertation.txt", test + "ru_big_after_binarization.txt");
  }

  std::cout << "processing ru tails voc ...\n";
  {
    CDirectAcyclicGraphConverter converter;
    converter.loadPrefixTreeFromFile(src + "tails.txt", false);
    Finish(converter, ru + "tails.bin", debug, test + "ru_tails_after_loading.txt",
           test + "ru_tails_after_convertation.txt", test + "ru_tails_after_binarization.txt");
  }

  std::cout << "processing ru suffix voc ...\n";
  {
    CDirectAcyclicGraphConverter converter;
    loadRuSuffixVocToDag(converter, src + "MASUFF.SUF");
    Finish(converter, ru + "suffix.bin", debug, test + "ru_suffix_after_loading.txt",
           test + "ru_suffix_after_convertation.txt", test + "ru_suffix_after_binarization.txt");
  }

  std::cout << "expand ru suffix voc ...\n";
  // Must follow the suffix step, whose suffix.bin it loads.
  expandRuSuffixVoc(folder, debug);

  std::cout << "processing ru prefix voc ...\n";
  {
    CCommonDirectAcyclicGraphConverter converter;
    converter.loadPrefixTreeFromFile(src + "MAPREF.pre");
    FinishGraph<CCommonDirectAcyclicGraph>(
        converter, ru + "prefix.bin", debug, test + "ru_prefix_after_loading.txt",
        test + "ru_prefix_after_convertation.txt", test + "ru_prefix_after_binarization.txt");
  }

  // Saved after the small-dictionary and suffix steps, which pass these tables to getEncode, so
  // that entries gained there reach the files.
  saveDecode(ru + "deftong_decode.txt", vocs_.ruDeftongDecode);
  saveDecode(ru + "tail_decode.txt", vocs_.ruTailDecode);
  if (debug) createMorphTable(test + "ru_big_and_small.txt", test + "ru_big_and_small_text.txt");
  return true;
}

}  // namespace morphology
