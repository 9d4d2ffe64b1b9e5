/*
 * Runs a text through a shared library from the vocabulary folder and enriches the signature
 * records in its answer. The constructor sets the folder, then loads the library and throws if
 * that fails, so a finished object has both of its functions. ProcText copies the library's
 * result, gives the buffer back and keeps the well-formed name=value lines. EditSignatureRecords
 * works separately on such lines, adding the entries found inside each signature's text range.
 */
#include "facts/sgn_lib_dic.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "dictionaries/text_entry_list.h"

namespace facts {

namespace {

constexpr char kRecordName[] = "QSTB_EMAIL_SGN_JSON_";

bool NameChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
}

// The trimmed text between Marker and the next Stop after it, read as a
// decimal integer; -1 when either is missing or it is no number.
int64_t OffsetAfter(const std::string& V, std::string_view Marker, char Stop) {
  const size_t at = V.find(Marker);
  if (at == std::string::npos) return -1;
  const size_t from = at + Marker.size();
  const size_t stop = V.find(Stop, from);
  if (stop == std::string::npos) return -1;
  int64_t n = -1;
  return core::TryStrToInt64(core::Trim(V.substr(from, stop - from)), &n) ? n : -1;
}

}  // namespace

// FProcess and FDelete point into the library and must not be called once the handle is closed.
void TSgnLibDic::TCloser::operator()(void* Handle) const { ::dlclose(Handle); }

TSgnLibDic::TSgnLibDic(const std::string& Folder, const std::string& SubPath) {
  SetDicPath(Folder, SubPath);
  if (DllProcInit() != 0) throw core::Exception("TSgnLibDic.Create error");
}

TSgnLibDic::~TSgnLibDic() { FFolder.clear(); }

void TSgnLibDic::SetDicPath(const std::string& Folder, const std::string& SubPath) {
  if (!SubPath.empty() && std::filesystem::path(SubPath).is_absolute()) return;
  FFolder = Folder;
  if (!FFolder.empty() && FFolder.back() != '/' && FFolder.back() != '\\' && !SubPath.empty())
    FFolder += '/';
  FFolder += SubPath;
}

// Returns 0 on success, -2 when the library cannot be loaded, -3 or -4 when the first or second
// function is absent, and -1 on an exception.
int32_t TSgnLibDic::DllProcInit() {
  std::cout << "DLL Init: " << kOrvenmailFile << "..." << std::flush;
  try {
    // Only the absolute path of the file in the vocabulary folder, never a
    // name the loader would search for.
    std::error_code ec;
    const std::string file =
        std::filesystem::absolute(std::filesystem::path(FFolder) / kOrvenmailFile, ec).string();
    // A library already loaded is kept. RTLD_NOW makes unresolved symbols fail here rather than in
    // the middle of a text; RTLD_LOCAL keeps its symbols out of later look-ups by other libraries.
    if (!FLib && !ec && std::filesystem::is_regular_file(file, ec))
      FLib.reset(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!FLib) {
      std::cout << "DLL init error: " << file << std::endl;
      return -2;
    }
    FProcess = reinterpret_cast<TProcess>(::dlsym(FLib.get(), "mail_process_htm_file"));
    FDelete = reinterpret_cast<TDelete>(::dlsym(FLib.get(), "mail_delete_result"));
    if (FProcess == nullptr) {
      std::cout << "Finction not find in DLL " << kOrvenmailFile << ": mail_process_htm_file"
                << std::endl;
      return -3;
    }
    if (FDelete == nullptr) {
      std::cout << "Finction not find in DLL " << kOrvenmailFile << ": mail_delete_result"
                << std::endl;
      return -4;
    }
    std::cout << "OK" << std::endl;
    return 0;
  } catch (...) {
    std::cout << std::endl;
    return -1;
  }
}

std::vector<std::string> TSgnLibDic::ProcText(const std::string& Text) {
  // Both functions are needed: without FDelete a result could not be given back.
  if (FProcess == nullptr || FDelete == nullptr) {
    std::cout << "Error proc sgn_ext - raise!" << std::endl;
    return {};
  }
  const char* result = FProcess(Text.c_str());
  if (result == nullptr) {
    std::cout << "Error proc sgn_ext!" << std::endl;
    return {};
  }
  // The copy has to come first, since the buffer belongs to the library and is gone after FDelete.
  const std::string copy(result);
  FDelete(result);
  return AcceptedLines(copy);
}

std::vector<std::string> TSgnLibDic::AcceptedLines(std::string_view Result) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < Result.size()) {
    size_t end = Result.find('\n', from);
    if (end == std::string_view::npos) end = Result.size();
    std::string_view line = Result.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first "=" ends the name, so A_1=x=y is kept with value x=y, while =x and a b=1 are
    // dropped. A single trailing carriage return is tolerated, one elsewhere rejects the line.
    const size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos || line.find('\r') != std::string_view::npos)
      continue;
    bool ok = true;
    for (size_t i = 0; i < eq && ok; ++i) ok = NameChar(line[i]);
    if (ok) lines.emplace_back(line);
  }
  return lines;
}

std::string JsonEscape(std::string_view S) {
  std::string out;
  for (const char c : S) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || c == '<' || c == '>' || c == '&') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

void EditSignatureRecords(const dictionaries::TTextEntryList& Entries,
                          std::vector<std::string>& Lines) {
  for (int32_t n = 0;; ++n) {
    // The "=" belongs to the prefix, so record 1 does not match record 10.
    const std::string name = kRecordName + std::to_string(n) + "=";
    size_t k = 0;
    while (k < Lines.size() && Lines[k].rfind(name, 0) != 0) ++k;
    if (k == Lines.size()) {
      // Numbering may begin at 0 or 1; after that the first gap ends the work, so of 0, 1 and 3
      // the last is not reached.
      if (n == 0) continue;
      return;
    }
    const std::string value = core::Trim(std::string_view(Lines[k]).substr(name.size()));
    // The lists go in before the closing brace, so a record without one is left as it is.
    if (value.empty() || value.back() != '}') continue;
    std::string fio = ",qav_fio:[", org = ",qav_org:[";
    const int64_t start = OffsetAfter(value, "text_start:", ',');
    int64_t end = OffsetAfter(value, "text_end:", ',');
    // The end offset may be the last member, closed by a brace instead of a comma.
    if (end == -1) end = OffsetAfter(value, "text_end:", '}');
    if (start >= 0 && end >= 0) {
      for (int32_t i = 0; i < Entries.Count(); ++i) {
        const dictionaries::TTextEntry e = Entries.GetItems(i);
        // Only entries lying wholly inside the range count: group 20 goes to qav_fio, group 10 to
        // qav_org.
        if (e.BegPos < start || e.EndPos > end || (e.GroupId != 20 && e.GroupId != 10)) continue;
        std::string& list = e.GroupId == 20 ? fio : org;
        // The list ends in a quote only after an item, so the first one gets no comma.
        if (list.back() == '"') list += ',';
        list += "\"" + JsonEscape(e.TEStr) + "\"";
      }
    }
    // With one group 20 entry X, {text_start:10,text_end:90} becomes
    // {text_start:10,text_end:90,qav_fio:["X"],qav_org:[]}. Missing offsets give two empty lists.
    // A second call on the same lines would append the lists again.
    Lines[k] = name + value.substr(0, value.size() - 1) + fio + "]" + org + "]}";
  }
}

}  // namespace facts
