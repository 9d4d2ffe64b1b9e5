/*
 * Replaces a word's ending so that it agrees in gender and number with the grammar codes of
 * another word. The constructor reads "#"-separated lines into FEnds, a sorted list of endings
 * whose object values select the replacement row in FForms. ChangeEnding takes gender and number
 * from the tag table, then looks the word's endings up from the longest down.
 */
#include "facts/set_pril_ends.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "dictionaries/agram_tab.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;

}  // namespace

TSetPrilEnds::TSetPrilEnds(const std::string& Folder, const dictionaries::TAgramTab* AgramTab)
    : FTab(AgramTab) {
  if (FTab == nullptr) {
    FOwnTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
    FTab = FOwnTab.get();
  }
  FEnds.SetSorted(true);
  FEnds.SetDuplicates(core::TDuplicates::dupIgnore);
  const std::string path = VocFile(Folder, "terms.adj");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  core::TStringList lines;
  lines.LoadFromFile(path);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    if (line.find('#') == std::string::npos) continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      const size_t hash = line.find('#', from);
      fields.push_back(
          core::Trim(line.substr(from, hash == std::string::npos ? hash : hash - from)));
      if (hash == std::string::npos) break;
      from = hash + 1;
    }
    if (fields[0].empty()) continue;
    int at = 0;
    if (FEnds.Find(fields[0], &at)) continue;  // the first line of an ending wins
    // A short line is padded with empty fields, so a missing form leaves the bare stem.
    fields.resize(std::max<size_t>(fields.size(), 5));
    // An index rather than a pointer, because FForms moves its rows as it grows.
    FEnds.AddObject(fields[0], static_cast<intptr_t>(FForms.size()));
    FForms.push_back({fields[1], fields[2], fields[3], fields[4]});
  }
}

TSetPrilEnds::~TSetPrilEnds() = default;

std::string TSetPrilEnds::ChangeEnding(std::string_view Word, std::string_view Codes) const {
  static const std::string kNoun = Cp("С"), kAdj = Cp("П"), kPlural = Cp("мн"), kMasc = Cp("мр"),
                           kFem = Cp("жр"), kNeut = Cp("ср");
  std::string gender, number;
  // The noun reading comes first; codes that are neither noun nor adjective leave both values
  // empty and the word unchanged.
  if (FTab->MIIsPartOfSpeech(Codes, kNoun)) {
    gender = FTab->GetRod(Codes, kNoun);
    number = FTab->GetNumber(Codes, kNoun);
  } else if (FTab->MIIsPartOfSpeech(Codes, kAdj)) {
    gender = FTab->GetRod(Codes, kAdj);
    number = FTab->GetNumber(Codes, kAdj);
  }
  if (gender.empty() || number.empty()) return std::string(Word);
  const size_t len = Word.size();
  // Tries the last 4, 3 and 2 bytes, one byte being one cp1251 letter. The len + 1 lets a
  // one-letter word be looked up whole, while an empty word skips the loop.
  for (size_t l = std::min<size_t>(4, len + 1); l >= 2; --l) {
    const size_t take = std::min(l, len);
    const std::string ending(Word.substr(len - take));
    int at = 0;
    if (!FEnds.Find(ending, &at)) continue;
    const std::array<std::string, 4>& forms = FForms[static_cast<size_t>(FEnds.Objects(at))];
    const std::string stem(Word.substr(0, len - take));
    // Plural is tested first, since its form is the same for all genders.
    if (number == kPlural) return stem + forms[3];
    if (gender == kMasc) return stem + forms[0];
    if (gender == kFem) return stem + forms[1];
    if (gender == kNeut) return stem + forms[2];
    return std::string(Word);
  }
  return std::string(Word);
}

}  // namespace facts
