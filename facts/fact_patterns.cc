#include "facts/fact_patterns.h"

#include <climits>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/entity_lines.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 32768;
constexpr int32_t kFactFileNumber = 1;

void ConsoleLine(const std::string& Line) {
  if (core::IsConsoleProgram()) std::cout << Line << std::endl;
}

// The first role of Pattern whose element name (fct_ and the rewritten
// role) would not be a plain XML name; empty when every role is fine.
std::string BadRole(std::string_view Pattern) {
  for (size_t at = Pattern.find("$["); at != std::string_view::npos;
       at = Pattern.find("$[", at + 2)) {
    const size_t end = Pattern.find(']', at);
    const std::string role(Pattern.substr(at, end == std::string_view::npos ? end : end - at + 1));
    const std::string name = FactRoleName(core::AnsiUpperCaseN(role));
    if (end == std::string_view::npos || name.empty()) return role;
    for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return role;
  }
  return {};
}

}  // namespace

TFacts::TFacts(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  FDic->SetKeepPsevdoValue(true);
  FDic->AddPsevdoType(core::Cp("РБР"), "600");
  // Without a thesaurus a term role that names a concept finds no tree
  // and matches nothing; the other roles work as usual.
  if (const std::string thes = VocFile(Folder, "Thes"); VocFolderExists(thes))
    FDic->OpenTermInTree(thes);
  LoadFactFile(VocFile(Folder, "facts.fct"));
}

TFacts::~TFacts() = default;

void TFacts::LoadFactFile(const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::exists(FileName, ec)) {
    ConsoleLine("File not found: " + FileName);
    return;
  }
  core::TStringList lines;
  try {
    lines.LoadFromFile(FileName);
  } catch (const std::exception& e) {
    ConsoleLine("FACT ERROR: " + FileName + ": " + e.what());
    return;
  }
  // The info text of the last "FACT=" line is in force for the patterns
  // after it; the text between the two stars of a pattern line is unused.
  std::string info;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "FACT ERROR: " + FileName + ", line " + std::to_string(i + 1) + ": ";
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, eq, "FACT") == 0) {
      info = line.substr(eq + 1);
      continue;
    }
    if (line.empty() || line[0] != '*' || info.empty()) continue;
    const size_t star = line.find('*', 1);
    if (star == std::string::npos) continue;
    const std::string pattern = core::Trim(std::string_view(line).substr(star + 1));
    if (const std::string role = BadRole(pattern); !role.empty()) {
      ConsoleLine(where + "the role " + role + " gives no element name");
      continue;
    }
    try {
      if (FDic->AddLemEntry(pattern, info, 0, true, kFactFileNumber) >= 0) ++FPatterns;
    } catch (const std::exception& e) {
      ConsoleLine(where + e.what());
    }
  }
}

void TFacts::ProcPLM(const core::TPLMFile& PLM, dictionaries::TTextEntryList& Entries,
                     core::TStringList* Listing) {
  dictionaries::TLERes hits;
  FDic->ProcPLMExt(PLM, Entries, hits);
  // The roles name entries that were there before the facts: their texts
  // by id, read once (the first entry of an id, as the list finds it)
  // rather than by a walk of the list per role.
  std::unordered_map<int32_t, std::string> byId;
  if (Listing != nullptr && hits.Count() > 0) {
    for (int32_t k = 0; k < Entries.Count(); ++k) {
      const dictionaries::TTextEntry e = Entries.GetItems(k);
      byId.emplace(e.TEId, e.TEStr);
    }
  }
  for (int32_t i = 0; i < hits.Count(); ++i) {
    const dictionaries::TLEFind hit = hits.GetLEItems(i);
    const std::string name =
        dictionaries::TLEDic::GetParameterFromDOgString(FDic->GetLEInfoStr(hit.LEIndex, 0), 1);
    const core::TPLMStr& first = *PLM.GetPlmStrs(hit.PLMBegIndex);
    const core::TPLMStr& last = *PLM.GetPlmStrs(hit.PLMEndIndex);
    Entries.Add(first.Pos, last.Pos + last.FLen - 1, hit.LEStr, name, kFactGroup, -1,
                hit.PLMBegIndex, hit.PLMEndIndex, "", -1, hit.InfoStr, 1, 1);
    if (Listing == nullptr) continue;
    Listing->Add("  <fact quality=\"1\" cnt=\"1\">");
    Listing->Add("    <name>" + name + "</name>");
    Listing->Add("    <lem_name>" + hit.LEStr + "</lem_name>");
    Listing->Add("    <source>" + PLM.GetSentText(hit.Sent, true) + "</source>");
    Listing->Add("    <info>");
    core::TStringList roles;
    roles.SetText(hit.InfoStr);
    for (int j = 0; j < roles.Count(); ++j) {
      const std::string& role = roles[j];
      const size_t eq = role.find('=');
      std::string filler;
      if (eq != std::string::npos) {
        int64_t id = -1;
        if (core::TryStrToInt64(role.substr(eq + 1), &id) && id >= INT32_MIN && id <= INT32_MAX) {
          const auto known = byId.find(static_cast<int32_t>(id));
          if (known != byId.end()) filler = known->second;
        }
      }
      Listing->Add(role.substr(0, eq) + "=" + filler);
    }
    Listing->Add("    </info>");
    Listing->Add("  </fact>");
  }
}

}  // namespace facts
