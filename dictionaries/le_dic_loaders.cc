// The loaders of TLEDic: entry-list (PCF), fact, person-name and plain-list
// files, and the thematic library's text entries.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"

namespace dictionaries {
namespace {

void ConsoleLine(const std::string& text) {
  if (!core::IsConsoleProgram()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line, so the message is out even if the load stops later.
  std::fflush(stdout);
}

// The lines of a file; a missing file gives none and its console line.
core::TStringList ReadLines(const std::string& file_name) {
  core::TStringList lines;
  std::error_code ec;
  // The error_code form returns false instead of throwing, so a path that cannot be examined is
  // reported like a missing file.
  if (!std::filesystem::exists(file_name, ec)) {
    ConsoleLine("File not found: " + file_name);
    return lines;
  }
  lines.LoadFromFile(file_name);
  return lines;
}

// Text before and after the first "@"; a line without one is both.
std::pair<std::string, std::string> SplitAtFirstAt(const std::string& line) {
  // "A B@x@y" gives "A B" and "x@y": later "@" signs stay in the info as its field separators.
  const size_t at = line.find('@');
  if (at == std::string::npos) return {line, line};
  return {line.substr(0, at), line.substr(at + 1)};
}

}  // namespace

// Each line is stored on its own: a core::Exception costs that line and a console message, and the
// loop goes on.
void TLEDic::LoadFromPCFFile(const std::string& AFileName, int32_t ALEType) {
  const core::TStringList lines = ReadLines(AFileName);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    const auto [text, info] = SplitAtFirstAt(line);
    try {
      AddLemEntry(text, info, ALEType, false, 0);
    } catch (const core::Exception&) {
      ConsoleLine("Error LEDic String: " + line);
    }
  }
}

// A "FACT=" line sets the info for the pattern lines after it, until the next such line. Pattern
// lines have the form "*...* pattern".
void TLEDic::LoadFromFactFile(const std::string& AFileName, int32_t ALEType) {
  const core::TStringList lines = ReadLines(AFileName);
  std::string info;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    const size_t eq = line.find('=');
    // The text before the first "=" must be exactly "FACT", with no blanks and in this case.
    if (eq != std::string::npos && line.compare(0, eq, "FACT") == 0) {
      info = line.substr(eq + 1);
      continue;
    }
    if (line.empty() || line[0] != '*') continue;
    const size_t star = line.find('*', 1);
    // Patterns are skipped while no info is set, that is before the first "FACT=" line or after
    // one with nothing behind the sign.
    if (star == std::string::npos || info.empty()) continue;
    // One bad pattern costs only its own line, like an entry-list line.
    try {
      // For "*1* A B" the second star is at 2, and the pattern is "A B".
      const std::string pattern = core::Trim(std::string_view(line).substr(star + 1));
      if (FFactLoaders) {
        AddLemEntry(pattern, info, 0, true, ALEType);
      } else {
        AddLemEntry(pattern, info, ALEType, true, 0);
      }
    } catch (const core::Exception&) {
      ConsoleLine("Error LEDic String: " + line);
    }
  }
}

namespace {

// "@F", "@IF" or "@IOF" by the blanks of a name of one to three words.
const char* NameForm(const std::string& name, bool single_word) {
  // Counts blanks, not words, so the callers trim the name first. A null result means that the
  // line is not stored.
  switch (std::count(name.begin(), name.end(), ' ')) {
    case 0:
      return single_word ? "@F" : nullptr;
    case 1:
      return "@IF";
    case 2:
      return "@IOF";
    default:
      return nullptr;
  }
}

}  // namespace

// A line without "@" is both text and info, with the suffix added: "A B" is stored with "A B@IF".
// An exception from AddLemEntry is not caught here and reaches the caller, with the entries of
// earlier lines kept.
void TLEDic::LoadFromFIOFile(const std::string& AFileName, int32_t ALEType) {
  const core::TStringList lines = ReadLines(AFileName);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    const size_t at = line.find('@');
    // Only a line with exactly one "@" is a key and a name: "K@A B" stores entry "K" with info "A
    // B@IF". With a second "@" the info is already complete and goes through the plain split
    // below.
    if (FFactLoaders && at != std::string::npos && line.find('@', at + 1) == std::string::npos) {
      const std::string name = core::Trim(std::string_view(line).substr(at + 1));
      if (const char* form = NameForm(name, true))
        AddLemEntry(line.substr(0, at), name + form, ALEType, false, 0);
      continue;
    }
    if (at != std::string::npos) {
      const auto [text, info] = SplitAtFirstAt(line);
      AddLemEntry(text, info, ALEType, false, 0);
      continue;
    }
    const std::string name = core::Trim(line);
    if (const char* form = NameForm(name, FFactLoaders))
      AddLemEntry(name, name + form, ALEType, false, 0);
  }
}

// The whole line, including any "@", serves as both entry text and info.
void TLEDic::LoadFromTxtFile(const std::string& AFileName, int32_t ALEType) {
  const core::TStringList lines = ReadLines(AFileName);
  for (int i = 0; i < lines.Count(); ++i)
    AddLemEntry(lines.Strings(i), lines.Strings(i), ALEType, false, 0);
}

// The lists run in parallel: item i of TEIdsInfo belongs to item i of TENames, which must be at
// least as long. TEWords and Freqs may be null or shorter and then give an empty string or 0.
void TLEDic::LoadFromQuorvyTE(const core::TStringList& TEIdsInfo, const core::TStringList& TENames,
                              const core::TStringList* TEWords, const core::TIntegerList* Freqs,
                              int32_t ALEType) {
  if (!FQuorvyFreq) FQuorvyFreq.emplace();
  if (!FQuorvyWords) FQuorvyWords.emplace();
  for (int i = 0; i < TEIdsInfo.Count(); ++i) {
    const std::string& line = TEIdsInfo.Strings(i);
    const size_t bang = line.find('!');
    if (bang == std::string::npos) continue;
    const std::string id_text = core::Trim(std::string_view(line).substr(0, bang));
    int32_t id = -1;
    // The whole trimmed text before "!" must be a number: "12! abc" gives id 12 and info "abc",
    // while "12a!", "-3!" and an overflowing number are skipped.
    const auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    if (id_text.empty() || ec != std::errc() || end != id_text.data() + id_text.size() || id < 0)
      continue;
    AddLemEntry(TENames.Strings(i), core::Trim(std::string_view(line).substr(bang + 1)), ALEType,
                true, id);
    // Both tables are indexed by row, and one text can add several rows (hyphen variants,
    // alternatives), so they are filled up to RowCount and the new rows share the values of item
    // i. A text that adds no row leaves the tables as they are.
    while (static_cast<int32_t>(FQuorvyFreq->size()) < RowCount()) {
      FQuorvyFreq->push_back(Freqs != nullptr && i < Freqs->Count() ? Freqs->Get(i) : 0);
      FQuorvyWords->push_back(TEWords != nullptr && i < TEWords->Count() ? TEWords->Strings(i)
                                                                         : std::string());
    }
  }
}

}  // namespace dictionaries
