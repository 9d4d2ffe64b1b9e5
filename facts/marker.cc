/*
 * Tags every phrase of the marker files with its marker's name and weight, and turns a document's
 * phrase hits into one summary entry per marker. The constructor fills the dictionary and the name
 * map; ProcPLM then reads name and weight back from each hit's info string and adds the weight to
 * that marker's sums. That string is the only link between the two, so its layout of name, "@" and
 * weight must stay the same on both sides.
 */
#include "facts/marker.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 131072;
// A trailing number that reads as this counts as none.
constexpr double kNoWeight = -1009300;

// A file name of markers.ini as a path inside Folder: relative, without
// "..". Empty when refused.
std::string MarkerFile(const std::string& Folder, const std::string& Name) {
  const std::filesystem::path rel(Name);
  if (Name.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    return {};
  // Compares whole path components, so "sub/../x.txt" is refused while "a..b.txt" passes.
  for (const auto& part : rel)
    if (part == "..") return {};
  return VocFile(Folder, Name);
}

struct TSums {
  double Sum = 0, Pos = 0, Neg = 0;
  int32_t PosCount = 0, NegCount = 0;
};

}  // namespace

TMarker::TMarker(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  const std::string ini = VocFile(Folder, "markers.ini");
  // With an error code passed, the file checks do not throw: a path that cannot be examined counts
  // as missing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ini, ec)) return;
  core::TStringList lines;
  lines.LoadFromFile(ini);
  int32_t number = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    const std::string name = core::Trim(lines[i].substr(0, eq));
    if (name.empty()) continue;
    const std::string file = MarkerFile(Folder, core::Trim(lines[i].substr(eq + 1)));
    if (file.empty()) {
      if (core::IsConsoleProgram()) std::cout << "Marker file refused: " << lines[i] << std::endl;
      continue;
    }
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    core::TStringList phrases;
    phrases.LoadFromFile(file);
    ++number;
    // A name listed twice keeps its first number, yet the phrases of both files count for it,
    // because hits are matched by name.
    FNames.try_emplace(name, number);
    for (int k = 0; k < phrases.Count(); ++k) {
      std::string phrase;
      double w = 0;
      // A line without a usable weight is taken whole as a phrase of weight 1.
      if (!SplitWeightedLine(phrases[k], &phrase, &w) || w == kNoWeight) {
        phrase = core::Trim(phrases[k]);
        w = 1;
      }
      if (!phrase.empty())
        FDic->AddLemEntry(phrase, name + "@" + core::FloatToStr(w), number, false, -1);
    }
  }
}

TMarker::~TMarker() = default;

double TMarker::ReadNumber(std::string_view Text, double Default) {
  double v = 0;
  return ReadDecimal(core::Trim(Text), &v) ? v : Default;
}

void TMarker::ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries) {
  dictionaries::TLERes res;
  FDic->ProcPLM(P, res);
  std::map<std::string, TSums> sums;
  // Enters every marker before the hits are read, so one without hits still gets its entry, with
  // sign "0" and zero sums.
  for (const auto& [name, number] : FNames) sums[name];
  for (const dictionaries::TLEFind& h : internal::HitsInText(res, P)) {
    if (h.LEIndex < 0 || FDic->GetLEInfoCount(h.LEIndex) == 0) continue;
    const std::string info = FDic->GetLEInfoStr(h.LEIndex, 0);
    const auto it = sums.find(dictionaries::TLEDic::GetParameterFromDOgString(info, 1));
    const double w = ReadNumber(dictionaries::TLEDic::GetParameterFromDOgString(info, 2), 0);
    // A weight of 0, which is also the default for unreadable text, changes neither the sums nor
    // the counts.
    if (it == sums.end() || w == 0) continue;
    TSums& s = it->second;
    s.Sum += w;
    if (w > 0) {
      s.Pos += w;
      ++s.PosCount;
    } else {
      s.Neg += w;
      ++s.NegCount;
    }
  }
  if (Entries == nullptr) return;
  for (const auto& [name, s] : sums) {
    const std::string info = "\"+=" + core::FloatToStr(s.Pos) +
                             "\",\"-=" + core::FloatToStr(s.Neg) +
                             "\",\"+cnt=" + std::to_string(s.PosCount) +
                             "\",\"-cnt=" + std::to_string(s.NegCount) + "\"";
    // Hits weighing 2, 0.5 and -1 give Pos 2.5, Neg -1, counts 2 and 1, and Sum 1.5, hence the
    // sign "+".
    Entries->Add(1, 1, "",
                 s.Sum > 0   ? "+"
                 : s.Sum < 0 ? "-"
                             : "0",
                 kMarkerGroup, -1, 1, 1, name, -1, info, s.Sum, 1);
  }
}

}  // namespace facts
