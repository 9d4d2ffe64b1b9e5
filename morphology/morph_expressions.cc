// The two vocabularies a deployment edits without rebuilding the
// dictionaries: the user dictionary ("etc/user.txt", PLM entries whose
// readings replace the dictionary's) and the fixed multi-word expressions
// ("ru/OBOR.dic", marked ОБ1 ... ОБ2 in the analysed text); and the
// adjective-noun agreement test.
#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <string_view>

#include "morphology/cp1251_ctype.h"
#include "morphology/internal/vocab_file.h"
#include "morphology/morph.h"

namespace morphology {

namespace {

constexpr std::string_view kExpressionPrefix = "\xCE\xC1\xCE\xD0=";  // ОБОР=
const std::string kExpressionFirst =
    "\xCE\xC1"
    "1";  // ОБ1
const std::string kExpressionLast =
    "\xCE\xC1"
    "2";                                // ОБ2
const std::string kAdjective = "\xCF";  // П
const std::string kNoun = "\xD1";       // С

void MarkUserReadings(SLemma& lemma) {
  for (SMorphInfo& mi : lemma.readings) mi.mark = '*';
}

// Every kind is keyed in upper case: a Russian word as its readings are
// looked up, and a Latin word, number or other token the same way, so an
// entry is found whatever the case of its letters (the case rule decides).
std::string UserVocKey(const std::string& text) { return UpperCase_win1251(text); }

bool SameOrEmpty(const std::string& a, const std::string& b) {
  return a == b || a.empty() || b.empty();
}

// text upper-cased equals upper, without making the upper-cased copy: most
// compounds met after an expression's first word are no continuation.
bool EqualsUpperCased(const std::string& text, const std::string& upper) {
  if (text.size() != upper.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    if (ToUpperCp1251(text[k]) != upper[k]) return false;
  }
  return true;
}

// Index of the compound that ends continuation when it follows the compound
// at first (separators skipped), or 0 when it does not.
size_t MatchExpression(const std::vector<SCompound>& compounds, size_t first,
                       const std::vector<std::string>& continuation) {
  size_t matched = 0;
  size_t last = 0;
  for (size_t j = first + 1; j < compounds.size() && matched < continuation.size(); ++j) {
    if (compounds[j].kind == kKindSeparator) continue;
    if (!EqualsUpperCased(compounds[j].text, continuation[matched])) return 0;
    last = j;
    ++matched;
  }
  return matched == continuation.size() ? last : 0;
}

}  // namespace

void CMorph::loadUserVoc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error occured opening file: " << path << "\n";
    return;
  }
  std::vector<SCompound> entries;
  loadDocumentFromStream(in, entries);
  for (SCompound& entry : entries) {
    MarkUserReadings(entry);
    for (SLemma& part : entry.parts) MarkUserReadings(part);
    std::string key = UserVocKey(entry.text);
    if (userVoc.count(key) != 0) {
      std::cerr << "Warning; multiple declaration in user voc: " << key << "\n";
      continue;
    }
    userVoc.emplace(std::move(key), std::move(entry));
  }
  wordCache.Clear();
}

bool CMorph::userVocCaseCheck(const SLemma& entry, const SLemma& token) {
  switch (token.caseCode) {
    case kCaseLower:
      return entry.caseCode == kCaseLower;
    case kCaseCapital:
      return entry.caseCode == kCaseLower || entry.caseCode == kCaseCapital;
    case kCaseUpper:
      return entry.caseCode == kCaseUpper;
    default:
      return false;
  }
}

bool CMorph::findUserVoc(SLemma& word) {
  // Tokens without text (the sentence markers) never take an entry, even
  // when the file holds one without text (a PLM first line).
  if (userVoc.empty() || word.text.empty()) return false;
  auto it = userVoc.find(UserVocKey(word.text));
  if (it == userVoc.end() || !userVocCaseCheck(it->second, word)) return false;
  word.readings = it->second.readings;
  return true;
}

bool CMorph::findUserVoc(SCompound& compound) {
  if (userVoc.empty() || compound.text.empty()) return false;
  const std::string key = UserVocKey(compound.text);
  auto it = userVoc.find(key);
  if (it == userVoc.end() || !userVocCaseCheck(it->second, compound)) return false;
  const SCompound& entry = it->second;
  compound.readings = entry.readings;
  if (entry.parts.empty()) {
    compound.parts.clear();
    return true;
  }
  // Walk both part lists together: a part that differs from the entry's
  // current part is dropped, a part that matches takes its readings.
  auto entryPart = entry.parts.begin();
  auto part = compound.parts.begin();
  while (part != compound.parts.end()) {
    if (entryPart == entry.parts.end()) {
      compound.parts.erase(part, compound.parts.end());
      return true;
    }
    if (part->text != entryPart->text) {
      part = compound.parts.erase(part);
      continue;
    }
    part->readings = entryPart->readings;
    ++part;
    ++entryPart;
  }
  if (entryPart != entry.parts.end()) {
    std::cerr << "Warning; unable to apply user voc: " << key << "\n";
  }
  return true;
}

void CMorph::LoadExpressionsFromFile(const std::string& path) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + begin, end - begin);
    begin = end + 1;
    if (line.substr(0, kExpressionPrefix.size()) != kExpressionPrefix) continue;
    std::vector<std::string> words = internal::SplitWords(line.substr(kExpressionPrefix.size()));
    std::string key;
    std::vector<std::string> continuation;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i == 0) {
        key = UpperCase_win1251(std::move(words[i]));
      } else {
        continuation.push_back(UpperCase_win1251(std::move(words[i])));
      }
    }
    // Every line counts, also when its first word begins an earlier one:
    // a list of "В ..." expressions must not shrink to its first line.
    auto& list = expressions[key];
    if (std::find(list.begin(), list.end(), continuation) == list.end()) {
      list.push_back(std::move(continuation));
    }
  }
}

void CMorph::ProcessExpression(std::vector<SCompound>& compounds) {
  if (expressions.empty()) return;
  // Most compounds cannot begin an expression: no key has their first byte
  // (upper-cased) and their length. Only the others are upper-cased and
  // looked up.
  auto lengthBit = [](size_t length) { return uint32_t{1} << (length < 31 ? length : 31); };
  if (expressionStartsFor_ != expressions.size()) {
    expressionStarts_.fill(0);
    for (const auto& entry : expressions) {
      const size_t first = entry.first.empty() ? 256 : static_cast<unsigned char>(entry.first[0]);
      expressionStarts_[first] |= lengthBit(entry.first.size());
    }
    expressionStartsFor_ = expressions.size();
  }
  std::string key;
  const size_t n = compounds.size();
  for (size_t i = 0; i < n; ++i) {
    SCompound& t = compounds[i];
    const size_t first =
        t.text.empty() ? 256 : static_cast<unsigned char>(ToUpperCp1251(t.text[0]));
    if ((expressionStarts_[first] & lengthBit(t.text.size())) == 0) continue;
    key.assign(t.text);
    ToUpperCase(key);
    auto it = expressions.find(key);
    if (it == expressions.end()) continue;
    for (const std::vector<std::string>& continuation : it->second) {
      if (continuation.empty()) {
        t.descriptors.push_back(kExpressionFirst);
        t.descriptors.push_back(kExpressionLast);
        break;
      }
      const size_t last = MatchExpression(compounds, i, continuation);
      if (last == 0) continue;
      t.descriptors.push_back(kExpressionFirst);
      compounds[last].descriptors.push_back(kExpressionLast);
      // The compound right after an expression does not start another one.
      i = last + 1;
      break;
    }
  }
}

bool CMorph::Agreement(const SMorphInfo& adjective, const SMorphInfo& noun) const {
  const auto& deftongs = vocabularyManager.deftongs;
  auto a = deftongs.find(vocabularyManager.getRuDeftongDecode(adjective.deftong).substr(0, 2));
  auto b = deftongs.find(vocabularyManager.getRuDeftongDecode(noun.deftong).substr(0, 2));
  if (a == deftongs.end() || b == deftongs.end()) return false;
  const SDeftong& x = a->second;
  const SDeftong& y = b->second;
  return x.partOfSpeech == kAdjective && y.partOfSpeech == kNoun &&
         SameOrEmpty(x.gramCase, y.gramCase) && SameOrEmpty(x.gramNumber, y.gramNumber) &&
         SameOrEmpty(x.gramGender, y.gramGender);
}

}  // namespace morphology
