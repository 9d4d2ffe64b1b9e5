/*
 * Turns a folder of entry lists into dictionaries and runs them one after another over a PLM
 * annotation. The constructor fills two parallel containers, names and dictionaries, and matching
 * walks both by the same index. Hits from all lists are first gathered with their starting
 * annotation index, then sorted by it and appended to the caller's list. The text overload only
 * parses its input and hands it to the annotation overload.
 */
#include "pipeline/nut.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>

#include "core/file_util.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"

namespace pipeline {
namespace {

// Every list is a hash-mode dictionary of this table size, whatever the
// number of its entries.
constexpr int64_t kHashTableSize = 131072;

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TNUT::TNUT(const std::string& DicPath) {
  DIR* dir = ::opendir(DicPath.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The length test skips a file called just ".lss", which would give a list with an empty name.
    if (EndsWith(name, ".lss") && name.size() > 4) files.push_back(name);
  }
  ::closedir(dir);
  // Loaded in the order the folder search yields the files.
  for (const std::string& name : files) {
    Dics_.push_back(std::make_unique<dictionaries::TLEDic>(kHashTableSize));
    const int row = DicNames_.Add(core::ChangeFileExt(name, ""));
    Dics_.back()->SetCheckWithForm(true);
    Dics_.back()->LoadFromPCFFile(DicPath + "/" + name, row);
  }
}

// Defined here because unique_ptr needs the complete TLEDic to delete it, and the header only
// forward-declares that type.
TNUT::~TNUT() = default;

void TNUT::ProcPLMFile(core::TPLMFile& P, core::TStringList& ResSL) {
  std::vector<std::pair<int32_t, std::string>> lines;
  for (int d = 0; d < DicNames_.Count(); ++d) {
    dictionaries::TLERes res;
    Dics_[static_cast<size_t>(d)]->ProcPLM(P, res);
    for (int32_t h = 0; h < res.Count(); ++h) {
      const dictionaries::TLEFind f = res.GetLEItems(h);
      core::TIntegerList types;
      core::TStringList infos;
      Dics_[static_cast<size_t>(d)]->GetLEInfo(f.LEIndex, types, infos);
      std::string positions;
      for (int32_t k = f.PLMBegIndex; k <= f.PLMEndIndex && k < P.Count(); ++k) {
        const core::TPLMStr* s = P.GetPlmStrs(k);
        // Skipped entries add no number and no dash, so kept entries with Pos 3 and 5 give "3-5".
        if (s->PosInDoc < 0 || P.GetPropIsShift(k)) continue;
        if (!positions.empty()) positions += "-";
        positions += std::to_string(s->Pos);
      }
      // A hit whose entry has no info strings yields no line.
      for (int i = 0; i < infos.Count(); ++i) {
        lines.emplace_back(f.PLMBegIndex,
                           std::to_string(f.BegPos) + "\t" + std::to_string(f.Len) + "\t" +
                               std::to_string(f.PLMBegIndex) + "\t" +
                               std::to_string(f.PLMEndIndex) + "\t" + f.LEStr + "\t" +
                               dictionaries::TLEDic::GetParameterFromDOgString(infos[i], 1) + "\t" +
                               f.FEStr + "\t" + DicNames_[d] + "\t" + positions);
      }
    }
  }
  // Stability matters: hits starting at the same index keep list order, then hit order, then info
  // order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, line] : lines) ResSL.Add(std::move(line));
}

void TNUT::ProcPLMFile(const std::string& PLM, core::TStringList& ResSL) {
  core::TStringList sl;
  sl.SetText(PLM);
  core::TPLMFile p(sl, 5);
  ProcPLMFile(p, ResSL);
}

double TNUT::StrToFloatDef2(const std::string& Str, double Def) {
  std::string s = Str;
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must parse: "1,5" gives 1.5, while "1,5x", "1,2,3" and an empty string give
  // Def.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? v : Def;
}

}  // namespace pipeline
