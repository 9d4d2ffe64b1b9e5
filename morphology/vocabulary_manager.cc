/*
 * Loads the dictionaries of a folder and answers lookups from them. A reading holds no strings: it
 * tells how many bytes to cut from the end of a word and gives ids into decode tables, which hold
 * the ending to add and the grammar codes. A lookup therefore goes from word to automaton to
 * reading to normal form, and the paradigm tables lead on from there to the other forms. The
 * encode functions work the other way and grow a map and a table in step. A file that fails does
 * not stop loadVocs, so missingVocs is to be asked afterwards.
 */
#include "morphology/vocabulary_manager.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "core/file_util.h"

namespace morphology {

namespace {

// The shortest ending of a capitalised dictionary word that gives it name
// readings.
constexpr size_t kKnownWordNameEnding = 4;

// The largest 64-bit value has 20 digits, so 24 bytes are enough; to_chars writes no terminator,
// hence the string is built up to the returned end.
std::string Num(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Tab to carriage return are codes 9 to 13, so the '\r' of a CRLF line end is blank too. Cyrillic
// bytes fail both tests whether char is signed or not.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Prefix lengths of s that are prefixes, without the empty one: a final root
// would strip nothing and keep the chain of prefixes from ever ending.
std::vector<int> PrefixLengths(const CCommonDirectAcyclicGraph& prefixes, const std::string& s) {
  std::vector<int> lengths = prefixes.findAllPartialMatch(s);
  lengths.erase(std::remove(lengths.begin(), lengths.end(), 0), lengths.end());
  return lengths;
}

}  // namespace

unsigned rootLength(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return static_cast<unsigned>(i);
}

bool upperCaseFilter(std::vector<SMorphInfo>& readings) {
  // Tested before anything is erased: without a proper name in the list the filter would drop
  // every ordinary reading.
  if (std::none_of(readings.begin(), readings.end(),
                   [](const SMorphInfo& mi) { return IsProperNameClass(mi.classLetter); })) {
    return false;
  }
  std::erase_if(readings, [](const SMorphInfo& mi) { return !IsProperNameClass(mi.classLetter); });
  return true;
}

void CVocabularyManager::loadVocs(const std::string& folder) {
  loadDecode(folder + "/ru/deftong_decode.txt", ruDeftongDecode);
  loadDecode(folder + "/ru/tail_decode.txt", ruTailDecode);
  loadDecode(folder + "/eng/deftong_decode.txt", engDeftongDecode);
  loadDecode(folder + "/eng/tail_decode.txt", engTailDecode);
  ruBig.loadFromBinaryFile(folder + "/ru/big.bin");
  ruTails.loadFromBinaryFile(folder + "/ru/tails.bin");
  ruPrefix.loadFromBinaryFile(folder + "/ru/prefix.bin");
  ruSuffixExtended.loadFromBinaryFile(folder + "/ru/suffix_extended.bin");
  engBig.loadFromBinaryFile(folder + "/eng/big.bin");
  loadAgramtab(folder + "/ru/AGRAMTAB.TAB");
  loadParadigmsFromBinaryFile(folder + "/ru/paradigms.bin", ruParadigms);
  loadParadigmsFromBinaryFile(folder + "/eng/paradigms.bin", engParadigms);
}

bool CVocabularyManager::writeImages(const std::string& folder) {
  bool ok = true;
  const auto write = [&](auto automaton, const std::string& name) {
    const std::string path = folder + "/" + name;
    // An automaton file that is not there is passed over and does not count as a failure.
    if (::access(path.c_str(), F_OK) != 0) return;
    // An old image would be taken in place of the file it is to be made from.
    ::unlink((path + ".img").c_str());
    automaton->loadFromBinaryFile(path);
    // WriteImage stands to the left of ok so that the remaining images are still written after one
    // has failed.
    ok = automaton->WriteImage(path) && ok;
  };
  write(std::make_unique<CDirectAcyclicGraph>(), "ru/big.bin");
  write(std::make_unique<CDirectAcyclicGraph>(), "ru/tails.bin");
  write(std::make_unique<CCommonDirectAcyclicGraph>(), "ru/prefix.bin");
  write(std::make_unique<CDirectAcyclicGraph>(), "ru/suffix_extended.bin");
  write(std::make_unique<CDirectAcyclicGraph>(), "eng/big.bin");
  return ok;
}

std::string CVocabularyManager::missingVocs() const {
  // The English files, the prefixes, the name endings and the grammar-code table are not checked,
  // so their absence does not show in the answer.
  const std::pair<const char*, bool> vocs[] = {
      {"ru/deftong_decode.txt", !ruDeftongDecode.empty()},
      {"ru/tail_decode.txt", !ruTailDecode.empty()},
      {"ru/big.bin", ruBig.HasRoot()},
      {"ru/tails.bin", ruTails.HasRoot()},
      {"ru/paradigms.bin", !ruParadigms.empty()},
  };
  std::string missing;
  for (const auto& [name, loaded] : vocs) {
    if (loaded) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  return missing;
}

void CVocabularyManager::loadDecode(const std::string& path, std::vector<std::string>& table) {
  std::string bytes;
  // Returns before the clear, so a file that cannot be read leaves the table as it was.
  if (!core::ReadInputFile(path, bytes)) return;
  table.clear();
  // Each line's first word; the line after the last line break only when
  // it is not empty.
  for (size_t from = 0; from < bytes.size();) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    size_t p = from;
    while (p < end && IsBlank(bytes[p])) ++p;
    size_t e = p;
    while (e < end && !IsBlank(bytes[e])) ++e;
    // A blank line still adds an empty entry, because the position of a line is its id: of three
    // lines with the second blank, the third must get id 2, not 1.
    table.emplace_back(bytes, p, e - p);
    from = end + 1;
  }
}

void CVocabularyManager::loadAgramtab(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '*') continue;
    SDeftong d = ParseDeftongLine(line);
    // The key is a copy because d is moved into the map in the same call, and the stored value has
    // to keep its own code.
    std::string code = d.code;
    deftongs.emplace(std::move(code), std::move(d));  // the first line of a code wins
  }
}

void CVocabularyManager::loadParadigmsFromBinaryFile(const std::string& path,
                                                     ParadigmTable& table) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return;
  table.clear();
  if (!DecodeParadigms(bytes.data(), bytes.size(), &table)) {
    std::cerr << "Error reading file: " << path << "\n";
  }
}

const std::string& CVocabularyManager::BadDecode(unsigned long id,
                                                 const std::vector<std::string>& table) {
  // Static because a reference to it is returned and must outlive the call.
  static const std::string kNone;
  std::cerr << "Illeral decode id: " << Num(id) << " >= " << Num(table.size()) << "\n";
  return kNone;
}

unsigned long CVocabularyManager::getEncode(const std::string& s, EncodeMap& map,
                                            std::vector<std::string>& table) {
  // The size before the append is the id of the new string: with three entries a new one gets id 3
  // and lands at index 3. For a known string emplace changes nothing and the old id is returned.
  // Map and table must therefore only grow together.
  auto [it, inserted] = map.emplace(s, table.size());
  if (inserted) table.push_back(s);
  return it->second;
}

unsigned long CVocabularyManager::getEncode(const std::string& s, const EncodeMap& map) const {
  auto it = map.find(s);
  if (it == map.end()) {
    std::cerr << "Illeral encode id: \"" << s << "\"\n";
    return 0;
  }
  return it->second;
}

SDeftong CVocabularyManager::getSDeftongDecode(unsigned long id) const {
  // Only the first two bytes of the grammar string serve as the key. An id out of range decodes to
  // an empty string, which substr accepts, and a code that is not in the table gives a default
  // SDeftong.
  const std::string code = getRuDeftongDecode(id).substr(0, 2);
  auto it = deftongs.find(code);
  return it == deftongs.end() ? SDeftong() : it->second;
}

std::vector<SMorphInfo> CVocabularyManager::findRu(const std::string& word, bool noGuess,
                                                   bool capitalised, bool* guessed) const {
  std::vector<SMorphInfo> result = ruBig.findExactMatch(word);
  std::string reversed;
  // This branch comes before the noGuess test and leaves guessed alone, so a capitalised word can
  // get readings from name endings even when guessing is off.
  if (capitalised) {
    if (upperCaseFilter(result)) return result;
    reversed.assign(word.rbegin(), word.rend());
    // The name list holds endings of one and two letters too, for the names
    // the dictionary lacks (Линус, Торвальдс), and their forms make longer
    // endings (Н gives НЫМ); a word the dictionary knows takes names only
    // from an ending of four letters or more (СКИЙ), which says more than
    // that a word ends like a case form (Как, Сначала, Безопасным).
    std::vector<SMorphInfo> more =
        ruSuffixExtended.findMaxPartialMatch(reversed, result.empty() ? 0 : kKnownWordNameEnding);
    result.insert(result.end(), more.begin(), more.end());
    if (!result.empty()) return result;
  } else {
    if (!result.empty()) return result;
    reversed.assign(word.rbegin(), word.rend());
  }

  // Chains of prefixes: every pass strips one more known prefix, the longest
  // stripped part first.
  std::vector<int> lengths = PrefixLengths(ruPrefix, word);
  // Ends by itself: each pass makes every length at least one byte longer, and no prefix can reach
  // past the end of the word.
  while (!lengths.empty()) {
    for (auto k = lengths.rbegin(); k != lengths.rend(); ++k) {
      result = ruBig.findExactMatch(word.substr(static_cast<size_t>(*k)));
      if (!result.empty()) {
        for (SMorphInfo& mi : result) {
          // Only the class and the mark change. cutLength and tail count from the end of the word,
          // so a reading found for the stripped part also fits the whole word, and its normal form
          // keeps the prefix.
          mi.classLetter = 'p';
          mi.mark = '-';
        }
        return result;
      }
    }
    std::vector<int> next;
    for (auto k = lengths.rbegin(); k != lengths.rend(); ++k) {
      for (int l : PrefixLengths(ruPrefix, word.substr(static_cast<size_t>(*k)))) {
        // Lengths are kept from the start of the whole word: if 4 bytes are stripped and the rest
        // begins with a 3-byte prefix, the next pass tries the word from byte 7.
        next.push_back(*k + l);
      }
    }
    std::sort(next.begin(), next.end());
    // Different chains can reach the same place, as 2 + 3 and 3 + 2 both give 5; without this the
    // same remainder would be looked up again and the list could swell from pass to pass. unique
    // needs the sort before it.
    next.erase(std::unique(next.begin(), next.end()), next.end());
    lengths = std::move(next);
  }
  if (noGuess) return result;

  // The automaton holds endings written backwards, so the longest match at the start of the
  // reversed word is the longest known ending.
  result = ruTails.findMaxPartialMatch(reversed);
  // Set even if no ending matched, and never reset to false on the other paths, so the caller has
  // to initialise the flag.
  if (guessed != nullptr) *guessed = true;
  return result;
}

std::vector<SMorphInfo> CVocabularyManager::findEng(const std::string& word) const {
  return engBig.findExactMatch(word);
}

// Cuts cutLength bytes from the end and appends the decoded tail: МАМЫ with a cut of 1 and the
// tail А gives МАМА. A cut longer than the word leaves the word whole, since the subtraction would
// wrap around. Paradigm entries have the same shape, so AllForms uses this for both of its steps.
std::string CVocabularyManager::NormForm(const std::string& word, const SMorphInfo& mi,
                                         const std::vector<std::string>& tails) const {
  std::string form = mi.cutLength > word.size() ? word : word.substr(0, word.size() - mi.cutLength);
  return form + getDecode(mi.tail, tails);
}

std::string CVocabularyManager::getRuNormForm(const std::string& word, const SMorphInfo& mi) const {
  return NormForm(word, mi, ruTailDecode);
}

std::string CVocabularyManager::getEngNormForm(const std::string& word,
                                               const SMorphInfo& mi) const {
  return NormForm(word, mi, engTailDecode);
}

void CVocabularyManager::getRuMI(SMorphInfo& mi, const std::string& word,
                                 const std::string& normalForm, const std::string& grammar) {
  // The inverse of NormForm: for МАМЫ and МАМА the shared part is 3 bytes, so cutLength is 4 - 3 =
  // 1 and the tail is А. Ids are stored in 16 bits and the cut in 8, which bounds the table sizes
  // and the length of a cut.
  const unsigned n = rootLength(word, normalForm);
  mi.cutLength = static_cast<uint8_t>(word.size() - n);
  mi.deftong = static_cast<uint16_t>(getEncode(grammar, ruDeftongEncode, ruDeftongDecode));
  mi.tail = static_cast<uint16_t>(getEncode(normalForm.substr(n), ruTailEncode, ruTailDecode));
}

void CVocabularyManager::getEngMI(SMorphInfo& mi, const std::string& word,
                                  const std::string& normalForm, const std::string& grammar) {
  // For cities and city the shared part is cit, so 3 bytes are cut and the tail is y.
  const unsigned n = rootLength(word, normalForm);
  mi.cutLength = static_cast<uint8_t>(word.size() - n);
  mi.deftong = static_cast<uint16_t>(getEncode(grammar, engDeftongEncode, engDeftongDecode));
  mi.tail = static_cast<uint16_t>(getEncode(normalForm.substr(n), engTailEncode, engTailDecode));
}

std::set<std::string> CVocabularyManager::AllForms(const std::string& word,
                                                   const std::vector<SMorphInfo>& readings,
                                                   const ParadigmTable& paradigms,
                                                   const std::vector<std::string>& tails) const {
  // A set, because several readings of a word often give the same forms; callers get each form
  // once, in byte order.
  std::set<std::string> forms;
  for (const SMorphInfo& mi : readings) {
    if (mi.paradigm >= paradigms.size()) {
      std::cerr << "Paradigm not found: " << Num(mi.paradigm)
                << "; paradigms total: " << Num(paradigms.size()) << "\n";
      continue;
    }
    // Paradigm entries lead from the normal form to each form, so they are
    // applied to the normal form of this reading, not to the form looked up.
    const std::string normal = NormForm(word, mi, tails);
    // Second step of the same cut and append: from the normal form МАМА an entry with a cut of 1
    // and the tail ОЙ gives МАМОЙ.
    for (const SMorphInfo& entry : paradigms[mi.paradigm]) {
      forms.insert(NormForm(normal, entry, tails));
    }
  }
  return forms;
}

std::set<std::string> CVocabularyManager::findRuAll(const std::string& word) const {
  bool guessed = false;
  // Looked up as not capitalised, so name endings are not consulted. Readings found behind a
  // prefix do count: their forms are built from the normal form of the whole word and keep the
  // prefix.
  std::vector<SMorphInfo> readings = findRu(word, false, false, &guessed);
  // Guessed readings carry no paradigm of their own (id 0 is some other
  // word's), so they add no forms.
  if (guessed) readings.clear();
  std::set<std::string> forms = AllForms(word, readings, ruParadigms, ruTailDecode);
  if (forms.empty() || guessed) forms.insert(word);
  return forms;
}

std::set<std::string> CVocabularyManager::findEngAll(const std::string& word) const {
  // findEng matches exactly and never guesses, so no flag is needed here; a word without readings
  // comes back as its own only form.
  std::set<std::string> forms = AllForms(word, findEng(word), engParadigms, engTailDecode);
  if (forms.empty()) forms.insert(word);
  return forms;
}

}  // namespace morphology
