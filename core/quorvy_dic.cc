/*
 * Loads the thematic-analysis library at run time, binds its exports by name and wraps them in
 * methods that work with strings, lists and streams. The configuration fixes the folders and the
 * file list, Open loads the library and initialises the vocabularies, and analyses and queries
 * then hand memory streams to the library and unpack what it wrote. An analysis and the fetch of
 * its CIF stay under one lock, because the fetch answers for the last analysis. Failures mostly
 * come back as codes, false or empty results; an unbound export throws, and in the pipeline
 * flavour so does a library that cannot be loaded.
 */
#include "core/quorvy_dic.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <mutex>

#include "core/com_memory.h"
#include "core/com_stream.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/program_dir.h"
#include "core/stream.h"

namespace core {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }
// Two leading separators: the network-share form, used unchanged.
bool HasDrivePart(const std::string& s) { return s.size() >= 2 && IsSep(s[0]) && IsSep(s[1]); }
// A name used as it stands: a share name, or an absolute path (one leading
// "/"), since a Linux path that begins with "/" never means a folder below
// the program.
bool IsAbsolute(const std::string& s) { return !s.empty() && s[0] == '/'; }

bool IsDir(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Follows symbolic links, so a link to a regular file counts, while a folder or a device does not.
bool IsFile(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The caller works out sep from the end of BasePath. With base "/opt/app", "dic" gives
// "/opt/app/dic", "/data/dic" stays as it is, and an empty name gives the base folder itself.
std::string Joined(const std::string& BasePath, const std::string& sep, const std::string& name) {
  return IsAbsolute(name) || HasDrivePart(name) ? name : BasePath + sep + name;
}

// The six optional report outputs of one analysis call (Out, Pd1, Pod,
// Rel, Dis, Ald): a memory stream for each wanted one, null for the rest.
class TOutputs {
 public:
  explicit TOutputs(std::array<bool, 6> wanted) {
    for (size_t i = 0; i < 6; ++i)
      if (wanted[i]) m_[i] = std::make_unique<TComMemory>();
  }
  // Null for a report nobody asked for; it goes to the library as a null stream argument.
  IStream* operator[](size_t i) const { return m_[i] ? m_[i]->get() : nullptr; }
  bool Has(size_t i) const { return m_[i] != nullptr; }
  std::string Data(size_t i) const { return m_[i] ? m_[i]->Data() : std::string(); }
  // Each non-null list reloaded with its result lines.
  void Reload(const std::array<TStringList*, 6>& lists) const {
    for (size_t i = 0; i < 6; ++i)
      if (lists[i] != nullptr && m_[i]) lists[i]->SetText(m_[i]->Data());
  }

 private:
  std::unique_ptr<TComMemory> m_[6];
};

std::array<bool, 6> Wanted(const std::array<TStringList*, 6>& lists) {
  std::array<bool, 6> w{};
  for (size_t i = 0; i < 6; ++i) w[i] = lists[i] != nullptr;
  return w;
}

// Reads the number in front of the "=" at eq: "125=X" gives 125. The value is parsed in 64 bits so
// that one outside the int32_t range is noticed and not cut down. The answer -1 stands for such a
// number as well as for text that is no number.
int32_t IntBefore(const std::string& item, size_t eq) {
  int64_t v = -1;
  if (!TryStrToInt64(item.substr(0, eq), &v) || v < INT32_MIN || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

// The library keeps one analysis object and the results of its last call
// for the whole process: an analysis and the fetch of its result, and every
// other call, run under this one lock.
std::mutex& CallMutex() {
  // Initialised on the first call, which C++ does once even when threads race. A std::mutex is not
  // recursive, so a method that holds it must not call another that takes it; ConceptInTree, for
  // one, leaves the locking to GetConcInfo.
  static std::mutex m;
  return m;
}

}  // namespace

// A null Out means standard output. The stream is kept as a pointer and must outlive the object.
TQuorvyDic::TQuorvyDic(Flavor AFlavor, std::ostream* Out)
    : FFlavor(AFlavor), Out_(Out != nullptr ? Out : &std::cout) {}

TQuorvyDic::TQuorvyDic(const std::string& BasePath, const std::string& DllPathDir,
                       const std::string& DicPathDir, const std::string& ConfFileName,
                       TDicOpenType DicOpenType, Flavor AFlavor, std::ostream* Out)
    : TQuorvyDic(AFlavor, Out) {
  SetConfigParameters(BasePath, DllPathDir, DicPathDir, ConfFileName, DicOpenType);
}

TQuorvyDic::TQuorvyDic(const std::string& BasePath, const TStringList* ConfSL, Flavor AFlavor,
                       std::ostream* Out)
    : TQuorvyDic(AFlavor, Out) {
  SetConfigParameters(BasePath, ConfSL);
}

// A relative ConfFN is looked for beside the program, not in the working directory, and the
// program's folder is also the base for the paths inside the file.
std::unique_ptr<TQuorvyDic> TQuorvyDic::FromSettingsFile(const std::string& ConfFN, Flavor AFlavor,
                                                         std::ostream* Out) {
  const std::string dir = ProgramDir();
  TStringList sl;
  sl.LoadFromFile(IsAbsolute(ConfFN) || HasDrivePart(ConfFN) ? ConfFN : dir + "/" + ConfFN);
  return std::make_unique<TQuorvyDic>(dir, &sl, AFlavor, Out);
}

TQuorvyDic::~TQuorvyDic() {
  // An exception that left the destructor would end the program, so a failing Close is swallowed
  // and the unloading below still runs.
  try {
    if (PIsOpen) Close();
  } catch (...) {
  }
  // A failed Open may leave the library loaded; it goes with the object.
  UnloadDll();
}

// Outside the pipeline flavour, or in a program without a console, the message is dropped.
void TQuorvyDic::PrtAdd(const std::string& S) const {
  if (FFlavor == Flavor::kPipeline && IsConsoleProgram()) *Out_ << S << "\n" << std::flush;
}

void TQuorvyDic::Unbound(const char* Name) const {
  throw Exception(std::string("Thematic library function not bound: ") + Name);
}

// Case and surrounding blanks do not matter. Whatever is not one of the two alias words, an empty
// value included, means otDir, so the "FromDir" that GetConfigParameters writes is read back
// through the default.
TDicOpenType TQuorvyDic::OpenTypeFromText(const std::string& S) {
  const std::string u = AnsiUpperCaseN(Trim(S));
  if (u == "ALIASEWORK") return TDicOpenType::otAliaseWork;
  if (u == "ALIASELOADINDEX") return TDicOpenType::otAliaseLoadIndex;
  return TDicOpenType::otDir;
}

void TQuorvyDic::SetConfigParameters(const std::string& BasePath, const TStringList* ConfSL) {
  if (ConfSL == nullptr) return;
  const TDicOpenType type = OpenTypeFromText(ConfSL->Values("QuorvyDicOpenType"));
  const std::string conf = Trim(ConfSL->Values("QuorvyConfFileName"));
  const std::string dic = Trim(ConfSL->Values("QuorvyDicPath"));
  const std::string dll = Trim(ConfSL->Values("QuorvyDLLPath"));
  SetConfigParameters(BasePath, dll, dic, conf, type);
}

// Resolves the settings against BasePath into the fields, then compares them with the values they
// had before. Only a real difference marks the parameters as changed and makes an open object
// reopen, so repeating the same settings costs no reload of the vocabularies.
void TQuorvyDic::SetConfigParameters(const std::string& BasePath, const std::string& DllPathDir,
                                     const std::string& DicPathDir, const std::string& ConfFileName,
                                     TDicOpenType DicOpenType) {
  const std::string oldDll = FDllPath, oldDic = FDicPath, oldConf = FConfFN.Text();
  const std::string sep = BasePath.empty() || BasePath.back() == '/' ? "" : "/";
  if (DicOpenType == TDicOpenType::otDir) {
    FDicPath = Joined(BasePath, sep, DicPathDir);
    if (!IsDir(FDicPath)) FDicPath.clear();
  }
  FDllPath = Joined(BasePath, sep, DllPathDir);
  // A path that is no folder is stored as empty, and QuorvyDllProcInit then reports the library as
  // missing.
  if (!IsDir(FDllPath)) FDllPath.clear();
  FConfFN.Clear();
  size_t i = 0;
  // Semicolons and line ends separate names alike, and empty pieces are dropped: "a.ini;;b.ini"
  // gives two names, and a "\r\n" pair adds no blank one.
  while (i < ConfFileName.size()) {
    const size_t end = ConfFileName.find_first_of(";\r\n", i);
    const std::string name =
        ConfFileName.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!name.empty()) FConfFN.Add(Joined(BasePath, sep, name));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  // Case is ignored, so settings that differ only in capitals count as unchanged.
  const auto same = [](const std::string& a, const std::string& b) {
    return AnsiUpperCaseN(a) == AnsiUpperCaseN(b);
  };
  if (same(oldDll, FDllPath) && same(oldDic, FDicPath) && same(oldConf, FConfFN.Text()) &&
      FDicType == DicOpenType)
    return;
  FParameterChanged = true;
  FDicType = DicOpenType;
  // InitQuorvy took the old settings when the library was opened, so new ones reach it only
  // through a close and a new open. The code Open returns is dropped here: PIsOpen tells whether
  // the reopening worked, and in the pipeline flavour a library that cannot be loaded still
  // throws.
  if (PIsOpen) {
    Close();
    (void)Open();
  }
}

// Strips BaseDir from the front, ignoring case. The separator is added before comparing, so that
// with base "/opt/app" the path "/opt/app/dic" becomes "dic" but "/opt/application/dic" stays
// whole. A path outside the base, or the base itself without a final slash, also comes back
// unchanged.
std::string TQuorvyDic::GetRelativePath(const std::string& BaseDir,
                                        const std::string& FileNameOrPath) {
  const std::string prefix = BaseDir.empty() || BaseDir.back() == '/' ? BaseDir : BaseDir + "/";
  if (FileNameOrPath.size() >= prefix.size() &&
      AnsiUpperCaseN(FileNameOrPath.substr(0, prefix.size())) == AnsiUpperCaseN(prefix))
    return FileNameOrPath.substr(prefix.size());
  return FileNameOrPath;
}

// The reverse of SetConfigParameters: paths below BasePath are shortened, and the files are joined
// with semicolons, which the setter splits again.
void TQuorvyDic::GetConfigParameters(const std::string& BasePath, std::string& DllPathDir,
                                     std::string& DicPathDir, std::string& ConfFileName,
                                     TDicOpenType& DicOpenType) const {
  DllPathDir = GetRelativePath(BasePath, FDllPath);
  DicPathDir = GetRelativePath(BasePath, FDicPath);
  ConfFileName.clear();
  for (int i = 0; i < FConfFN.Count(); ++i) {
    if (FConfFN[i].empty()) continue;
    if (!ConfFileName.empty()) ConfFileName += ";";
    ConfFileName += GetRelativePath(BasePath, FConfFN[i]);
  }
  DicOpenType = FDicType;
}

void TQuorvyDic::GetConfigParameters(const std::string& BasePath, TStringList* ConfSL) const {
  if (ConfSL == nullptr) return;
  std::string dll, dic, conf;
  TDicOpenType type;
  GetConfigParameters(BasePath, dll, dic, conf, type);
  // An empty value is written as one blank so that the key stays listed.
  const auto put = [&](const char* key, const std::string& v) {
    // SetConfigParameters trims the values it reads, so the blank turns back into an empty
    // setting.
    ConfSL->SetValue(key, v.empty() ? " " : v);
  };
  put("QuorvyDLLPath", dll);
  put("QuorvyDicPath", dic);
  put("QuorvyConfFileName", conf);
  ConfSL->SetValue("QuorvyDicOpenType", type == TDicOpenType::otAliaseWork ? "AliaseWork"
                                        : type == TDicOpenType::otAliaseLoadIndex
                                            ? "AliaseLoadIndex"
                                            : "FromDir");
}

// On Linux a backslash is an ordinary character of a name, so those in the path become slashes
// before the file is tested and loaded.
std::string TQuorvyDic::DllFileName() const {
  std::string path = FDllPath + "/" + kDllName;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Once the library is closed these addresses may point at unmapped code. Each field that
// QuorvyDllProcInit binds needs its line here: the null tests before the calls are what turns a
// use after closing into an exception, and a stale pointer would pass them.
void TQuorvyDic::ClearEntryPoints() {
  QuorvyLoadIni = nullptr;
  QuorvyLoadLst = nullptr;
  QuorvyEntry = nullptr;
  QuorvyFinish = nullptr;
  GetLastErrorQuorvy = nullptr;
  InitQuorvy = nullptr;
  ProcQuorvy = nullptr;
  ProcPartQuorvy = nullptr;
  CloseQuorvy = nullptr;
  ClearQuorvy = nullptr;
  ReloadIniQuorvy = nullptr;
  GetQuorvyRes = nullptr;
  FAddConcept = nullptr;
  FAddRel = nullptr;
  FAddTextEntry = nullptr;
  FGetConcInfo = nullptr;
  FGetConcTreeD = nullptr;
  FGetTEInfo = nullptr;
  FSaveVocs = nullptr;
  FGetRubricId = nullptr;
}

// Can be called again at any time: the handle is null after the first run, so dlclose is not
// repeated. Close, the destructor and a refused load all end here.
void TQuorvyDic::UnloadDll() {
  if (QuorvyDllHandle != nullptr) {
    ::dlclose(QuorvyDllHandle);
    QuorvyDllHandle = nullptr;
  }
  ClearEntryPoints();
}

// Tests the file, loads it, binds the exports and returns 0. The failures are -101 for a missing
// file, -2 when dlopen refuses it and -3 when a required export is absent; the pipeline flavour
// prints a message and throws it where the other returns the code.
int32_t TQuorvyDic::QuorvyDllProcInit() {
  const std::string path = DllFileName();
  const auto fail = [&](int32_t code, const char* first) {
    if (FFlavor != Flavor::kPipeline) return code;
    const std::string msg =
        Cp(first) + "\r\n" + path + "\r\n" + Cp("Проверьте настройки словарей!");
    PrtAdd(msg);
    throw Exception(msg);
  };
  // An empty folder setting never falls back to the loader's search list or
  // to the file-system root: the library is then missing.
  if (FDllPath.empty() || !IsFile(path))
    return fail(-101, "DLL тематического анализа не найдена: ");
  // A handle left by an Open that failed at the vocabularies is used again, so the library is not
  // loaded twice. RTLD_NOW resolves its functions at once, so a missing dependency shows here and
  // not in the middle of an analysis; RTLD_LOCAL keeps its symbols out of the lookups of libraries
  // loaded later.
  if (QuorvyDllHandle == nullptr) QuorvyDllHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (QuorvyDllHandle == nullptr) return fail(-2, "DLL тематического - ошибка инициализации: ");
  // dlsym answers null for a name the library lacks, and the field stays null until the table
  // below or the test before a call notices it. The cast takes its type from the field, so nothing
  // checks that a name and its field belong together: a wrong pair would compile and call with the
  // wrong arguments.
  const auto bind = [&](const char* name, auto& field) {
    field =
        reinterpret_cast<std::remove_reference_t<decltype(field)>>(::dlsym(QuorvyDllHandle, name));
  };
  bind("LoadLst", QuorvyLoadLst);
  bind("Finish", QuorvyFinish);
  bind("GetLastErrorQuorvy", GetLastErrorQuorvy);
  bind("LoadIni", QuorvyLoadIni);
  bind("GetQuorvyRes", GetQuorvyRes);
  bind("Entry", QuorvyEntry);
  bind("InitQuorvy", InitQuorvy);
  bind("ProcQuorvy", ProcQuorvy);
  bind("ProcPartQuorvy", ProcPartQuorvy);
  bind("CloseQuorvy", CloseQuorvy);
  bind("ClearQuorvy", ClearQuorvy);
  bind("ReloadIniQuorvy", ReloadIniQuorvy);
  bind("GetRubricId", FGetRubricId);
  bind("GetTEInfo", FGetTEInfo);
  bind("GetConcInfo", FGetConcInfo);
  bind("GetConcTreeDown", FGetConcTreeD);
  bind("AddConcept", FAddConcept);
  bind("AddRel", FAddRel);
  bind("AddTextEntry", FAddTextEntry);
  bind("SaveVocs", FSaveVocs);
  // Without these four the vocabularies can neither open nor close, and no
  // text can be analysed: such a library is refused at once.
  const std::pair<const char*, bool> required[] = {{"InitQuorvy", InitQuorvy != nullptr},
                                                   {"CloseQuorvy", CloseQuorvy != nullptr},
                                                   {"ProcQuorvy", ProcQuorvy != nullptr},
                                                   {"GetQuorvyRes", GetQuorvyRes != nullptr}};
  // The table holds flags computed beforehand, so UnloadDll can clear the pointers without
  // disturbing it. Unloading comes before both exits, leaving no handle for a later Open to reuse.
  for (const auto& [name, bound] : required) {
    if (bound) continue;
    UnloadDll();
    if (FFlavor != Flavor::kPipeline) return -3;
    const std::string msg = Cp("DLL тематического - ошибка инициализации: ") + "\r\n" + path +
                            "\r\nundefined symbol: " + name;
    PrtAdd(msg);
    throw Exception(msg);
  }
  return 0;
}

// Reports each configuration file that is missing, but gives up only when none is there. The full
// list, missing names included, goes to the library as one text with a name per line, and a zero
// answer means the vocabularies are open.
bool TQuorvyDic::QuorvyDictOpen() {
  int missing = 0;
  for (int i = 0; i < FConfFN.Count(); ++i) {
    if (IsFile(FConfFN[i])) continue;
    ++missing;
    PrtAdd("Quorvy Error - File not Found: " + FConfFN[i]);
  }
  // With three files and one missing, 1 differs from 3 and the opening goes on. An empty list
  // gives 0 on both sides and is refused like a list without a single existing file.
  if (missing == FConfFN.Count()) {
    PrtAdd("Quorvy critical Error - File not Found!");
    return false;
  }
  if (InitQuorvy == nullptr) Unbound("InitQuorvy");
  const std::string conf = FConfFN.Text();
  return InitQuorvy(FDicPath.c_str(), conf.c_str(), static_cast<int32_t>(FDicType)) == 0;
}

bool TQuorvyDic::QuorvyDictClose() {
  if (CloseQuorvy != nullptr) CloseQuorvy();
  return true;
}

// Returns 0 when this call opened the vocabularies, 1 when they were open already, -200 when the
// library loaded but its initialisation failed, and otherwise the negative code of
// QuorvyDllProcInit. After -200 the library stays loaded, so its error text can be read here and a
// later Open finds the handle ready.
int32_t TQuorvyDic::Open() {
  if (PIsOpen) return 1;
  int32_t r = QuorvyDllProcInit();
  if (r == 0 && !QuorvyDictOpen()) {
    r = -200;
    if (GetLastErrorQuorvy != nullptr) {
      const char* e = GetLastErrorQuorvy();
      // A std::string must not be built from a null pointer, so a missing error text prints as an
      // empty line.
      PrtAdd(e != nullptr ? e : "");
    } else {
      PrtAdd("Warning: function GetLastErrorQuorvy = nil");
    }
  }
  PIsOpen = r == 0 || r == 1;
  return r;
}

// The order matters: CloseQuorvy is code inside the library and must run before the library is
// unloaded and its pointer cleared.
void TQuorvyDic::Close() {
  QuorvyDictClose();
  UnloadDll();
  PIsOpen = false;
}

int32_t TQuorvyDic::ReloadIni() {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (ReloadIniQuorvy == nullptr) Unbound("ReloadIniQuorvy");
  return ReloadIniQuorvy();
}

// Collects all six reports and the CIF in one go. The output strings are assigned only after the
// analysis has succeeded, so on false, be it for an empty text or a nonzero code, they keep what
// they held before.
bool TQuorvyDic::QuorvySLProcFull(const std::string& PLM, const std::string& IniConfName,
                                  std::string& OutF, std::string& Pd1, std::string& Pod,
                                  std::string& Rel, std::string& Dis, std::string& Ald,
                                  std::string& Cif) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (PLM.empty()) return false;
  if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
  TComMemory in(PLM), cif;
  const TOutputs o({true, true, true, true, true, true});
  if (ProcQuorvy(in.get(), o[0], o[1], o[2], o[3], o[4], o[5], IniConfName.c_str()) != 0)
    return false;
  GetQuorvyRes(cif.get());
  OutF = o.Data(0);
  Pd1 = o.Data(1);
  Pod = o.Data(2);
  Rel = o.Data(3);
  Dis = o.Data(4);
  Ald = o.Data(5);
  Cif = cif.Data();
  return true;
}

// Asks for the Ald report alone, next to the CIF. Code tells the two kinds of false apart: 0 for
// an empty text, the library's own code for a failed analysis.
bool TQuorvyDic::QuorvySLProc2CIFAndALD(const std::string& PLM, const std::string& IniConfName,
                                        std::string& CIF, std::string& ALD, int32_t* Code) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (Code != nullptr) *Code = 0;
  if (PLM.empty()) return false;
  if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
  TComMemory in(PLM), cif, ald;
  const int32_t r = ProcQuorvy(in.get(), nullptr, nullptr, nullptr, nullptr, nullptr, ald.get(),
                               IniConfName.c_str());
  if (Code != nullptr) *Code = r;
  if (r != 0) return false;
  GetQuorvyRes(cif.get());
  CIF = cif.Data();
  ALD = ald.Data();
  return true;
}

// An empty answer can mean an empty text, a failed analysis or an empty CIF. A caller who must
// know which needs QuorvySLProc2CIFAndALD and its Code.
std::string TQuorvyDic::QuorvySLProc2CIFStr(const std::string& PLM,
                                            const std::string& IniConfName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (PLM.empty()) return "";
  if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
  TComMemory in(PLM), cif;
  if (ProcQuorvy(in.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 IniConfName.c_str()) != 0)
    return "";
  GetQuorvyRes(cif.get());
  return cif.Data();
}

// Unlike the string forms, this one counts an empty text as success and then leaves CifSL as it
// was. It also fetches the CIF after a failed analysis and reloads CifSL with it, so the code
// decides the return value only.
bool TQuorvyDic::QuorvySLProc2CIF(const TStringList* PlmSL, TStringList* CifSL,
                                  const std::string& IniConfName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (PlmSL == nullptr) return false;
  const std::string text = PlmSL->Text();
  if (text.empty()) return true;
  if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
  TComMemory in(text), cif;
  const int32_t r = ProcQuorvy(in.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               IniConfName.c_str());
  GetQuorvyRes(cif.get());
  if (CifSL != nullptr) CifSL->SetText(cif.Data());
  return r == 0;
}

// A null list is a report the caller does not want. The others are reloaded whatever the library
// returned, so after false they hold what it had written by then and not their old lines. An empty
// text is passed on here, not turned away.
bool TQuorvyDic::QuorvySLProc(const TStringList* PlmSL, TStringList* OutSL, TStringList* Pd1SL,
                              TStringList* PodSL, TStringList* RelSL, TStringList* DisSL,
                              TStringList* AldSL, const std::string& IniConfName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (PlmSL == nullptr) return false;
  if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
  TComMemory in(PlmSL->Text());
  const std::array<TStringList*, 6> lists = {OutSL, Pd1SL, PodSL, RelSL, DisSL, AldSL};
  const TOutputs o(Wanted(lists));
  const int32_t r = ProcQuorvy(in.get(), o[0], o[1], o[2], o[3], o[4], o[5], IniConfName.c_str());
  o.Reload(lists);
  return r == 0;
}

// Sends no text, only the bounds BegPos and EndPos, so the result rests on what the library
// already holds when the call is made. The lists are treated as in QuorvySLProc.
bool TQuorvyDic::QuorvyPartSLProc(TStringList* OutSL, TStringList* Pd1SL, TStringList* PodSL,
                                  TStringList* RelSL, TStringList* DisSL, TStringList* AldSL,
                                  int32_t BegPos, int32_t EndPos, const std::string& IniConfName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (ProcPartQuorvy == nullptr) Unbound("ProcPartQuorvy");
  const std::array<TStringList*, 6> lists = {OutSL, Pd1SL, PodSL, RelSL, DisSL, AldSL};
  const TOutputs o(Wanted(lists));
  const int32_t r =
      ProcPartQuorvy(o[0], o[1], o[2], o[3], o[4], o[5], BegPos, EndPos, IniConfName.c_str());
  o.Reload(lists);
  return r == 0;
}

// The text ends at its first zero byte. In contrast to the list and string forms no exception gets
// out: an unbound export or a failed write into a caller's stream ends as false.
bool TQuorvyDic::QuorvyStrProc(const char* PlmStr, TStream* OutS, TStream* Pd1S, TStream* PodS,
                               TStream* RelS, TStream* DisS, TStream* AldS, TStream* CifS,
                               const std::string& IniConfName) {
  if (PlmStr == nullptr || *PlmStr == 0) return false;
  try {
    const std::lock_guard<std::mutex> lock(CallMutex());
    if (ProcQuorvy == nullptr) Unbound("ProcQuorvy");
    // The results go to memory streams first and are then written into the
    // caller's streams at their positions, as an adapter over them would.
    TComMemory in(PlmStr);
    // Must keep the order of the flags below and of the ProcQuorvy arguments, since targets[i]
    // receives what was collected in o[i].
    TStream* targets[] = {OutS, Pd1S, PodS, RelS, DisS, AldS};
    const TOutputs o({OutS != nullptr, Pd1S != nullptr, PodS != nullptr, RelS != nullptr,
                      DisS != nullptr, AldS != nullptr});
    const int32_t r = ProcQuorvy(in.get(), o[0], o[1], o[2], o[3], o[4], o[5], IniConfName.c_str());
    // Runs before r is looked at, so the caller's streams can have received text although the
    // answer is false.
    for (size_t i = 0; i < 6; ++i)
      if (o.Has(i)) targets[i]->WriteString(o.Data(i));
    if (r != 0) return false;
    if (CifS != nullptr) {
      try {
        TComMemory cif;
        GetQuorvyRes(cif.get());
        CifS->WriteString(cif.Data());
      } catch (...) {
        // A CIF that cannot be fetched leaves the other results standing.
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TQuorvyDic::QuorvyPChrProc(const std::string& PlmFileName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (QuorvyEntry == nullptr) Unbound("Entry");
  TStringList sl;
  sl.LoadFromFile(PlmFileName);
  const std::string text = sl.Text();
  return QuorvyEntry(text.c_str(), PlmFileName.c_str()) == 0;
}

// ---- Vocabulary queries.

std::string TQuorvyDic::Query(const char* Name, GetConcInfoFn Fn, const std::string& IniConfName,
                              int32_t Id, const std::string& Text) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  // Name serves only the error message. Fn can be any export that takes an id and a name, which
  // lets the concept, text entry and tree queries share this path; the byte count it returns is
  // not used, as an empty string already says that nothing was found.
  if (Fn == nullptr) Unbound(Name);
  TComMemory res;
  Fn(IniConfName.c_str(), Id, Text.c_str(), res.get());
  return res.Data();
}

// Reads an int32 length and then that many bytes. A length of zero or less gives an empty string
// and consumes just the four bytes of the length.
std::string TQuorvyDic::ReadStringFromStream(TStream& S) {
  const int32_t n = ReadIntegerFromStream(S);
  if (n <= 0) return "";
  // A length past the end of the answer is a broken record, not a reason to
  // allocate what it claims.
  if (n > S.Size() - S.Position()) throw CorruptionError("Thematic answer: string past its end");
  std::string s(static_cast<size_t>(n), '\0');
  S.ReadBuffer(s.data(), n);
  return s;
}

// Assembles the bytes lowest first, whatever the byte order of the machine: 2C 01 00 00 gives 300
// and FF FF FF FF gives -1. The shifts are done unsigned, since a high top byte would not fit a
// signed int.
int32_t TQuorvyDic::ReadIntegerFromStream(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

namespace {

// Unpacks a concept record, or returns null for an empty answer. Nothing in the record names its
// fields, so they must be read in exactly this order: id, domain mask, the two names, then the
// relations as one comma-separated text.
std::unique_ptr<TConcept> ConceptFrom(const std::string& answer) {
  if (answer.empty()) return nullptr;
  TMemoryStream ms(answer);
  auto c = std::make_unique<TConcept>();
  c->FId = TQuorvyDic::ReadIntegerFromStream(ms);
  c->FDomainMask = TQuorvyDic::ReadIntegerFromStream(ms);
  c->FName = TQuorvyDic::ReadStringFromStream(ms);
  c->FEngName = TQuorvyDic::ReadStringFromStream(ms);
  TStringList rels;
  rels.SetCommaText(TQuorvyDic::ReadStringFromStream(ms));
  for (int i = 0; i < rels.Count(); ++i) {
    const std::string& item = rels[i];
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const int32_t id = IntBefore(item, eq);
    if (id < 0) continue;
    // Both lists grow together, because ConceptInTree finds a position in Rels and reads RelNames
    // there. "17=ABC" adds 17 and "ABC"; an item without "=" or with a bad or negative number adds
    // to neither.
    c->Rels.Add(id);
    c->RelNames.Add(item.substr(eq + 1));
  }
  return c;
}

}  // namespace

std::unique_ptr<TConcept> TQuorvyDic::GetConcInfo(const std::string& IniConfName, int32_t ConcId) {
  return ConceptFrom(Query("GetConcInfo", FGetConcInfo, IniConfName, ConcId, ""));
}

std::unique_ptr<TConcept> TQuorvyDic::GetConcInfo(const std::string& IniConfName,
                                                  const std::string& ConcName) {
  // Any negative id makes the library look the name up.
  return ConceptFrom(Query("GetConcInfo", FGetConcInfo, IniConfName, -100, ConcName));
}

// Unpacks a text entry in the fixed order of its record: two numbers, the name, the concept ids
// and the words. Null means that the library found nothing.
std::unique_ptr<TTextEntry> TQuorvyDic::GetTEInfo(const std::string& IniConfName, int32_t TEId) {
  const std::string answer = Query("GetTEInfo", FGetTEInfo, IniConfName, TEId, "");
  if (answer.empty()) return nullptr;
  TMemoryStream ms(answer);
  auto te = std::make_unique<TTextEntry>();
  te->FId = ReadIntegerFromStream(ms);
  te->FFreqId = ReadIntegerFromStream(ms);
  te->FName = ReadStringFromStream(ms);
  std::string concepts = ReadStringFromStream(ms);
  // The concept text closes with two characters that are not part of the ids, and the last one
  // carries the ambiguity flag. It must be read before the cut: "12,34,a" sets FAmbig and leaves
  // "12,34" for the split. A text shorter than two characters leaves no ids.
  te->FAmbig = !concepts.empty() && concepts.back() == 'a';
  concepts.resize(concepts.size() >= 2 ? concepts.size() - 2 : 0);
  TStringList ids;
  ids.SetCommaText(concepts);
  for (int i = 0; i < ids.Count(); ++i) {
    int64_t v = -1;
    if (TryStrToInt64(ids[i], &v) && v >= 0 && v <= INT32_MAX)
      te->ConcIL.Add(static_cast<int32_t>(v));
  }
  TStringList words;
  words.SetCommaText(ReadStringFromStream(ms));
  for (int i = 0; i < words.Count(); ++i) {
    const std::string& w = words[i];
    // The first word with this mark is the main one, counted from 1. For "0|AA" and "1|BB" the
    // number is 2 and the code "BB"; a marked word shorter than four characters sets the number
    // alone. If no word is marked, both fields keep their defaults.
    if (w.find("1|") == std::string::npos) continue;
    te->FMainWordNum = i + 1;
    if (w.size() >= 4) te->FMainWordMorph = w.substr(2, 2);
    break;
  }
  return te;
}

// Appends to ResConcepts without clearing it. An empty Ext or an "E", Latin or Cyrillic, takes
// each item of the form "id=..."; "L" takes only those with a "3" right after the "=". Another Ext
// adds nothing, yet the result is true, because it tells only that the library gave an answer.
bool TQuorvyDic::GetConcTreeDown(const std::string& IniConfName, const std::string& ConcName,
                                 const std::string& Ext, TIntegerList& ResConcepts) {
  const std::string answer = Query("GetConcTreeDown", FGetConcTreeD, IniConfName, -1, ConcName);
  if (answer.empty()) return false;
  TMemoryStream ms(answer);
  TStringList items;
  items.SetCommaText(ReadStringFromStream(ms));
  const std::string ext = AnsiUpperCaseN(Ext);
  const bool all = Ext.empty() || ext == "E" || ext == Cp("Е");
  const bool low = Ext == "L";
  for (int i = 0; i < items.Count(); ++i) {
    const std::string& item = items[i];
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const int32_t k = IntBefore(item, eq);
    if (all || (low && eq + 1 < item.size() && item[eq + 1] == '3')) ResConcepts.Add(k);
  }
  return true;
}

// Works from the child's side: it fetches the child's record and returns the relation name stored
// beside MainConceptId. Only relations listed in that record count, as no further concept is
// fetched. An unknown child and a missing relation both give an empty text.
std::string TQuorvyDic::ConceptInTree(int32_t MainConceptId, int32_t ChildConceptId) {
  const std::unique_ptr<TConcept> child = GetConcInfo("", ChildConceptId);
  if (!child) return "";
  int32_t index = -1;
  if (child->Rels.Find(MainConceptId, &index)) return child->RelNames[index];
  return "";
}

bool TQuorvyDic::GetRubricId(const std::string& IniConfName, const std::string& SNumb,
                             const std::string& Name, int32_t& RubricId, int32_t& RubricatorId) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (FGetRubricId == nullptr) Unbound("GetRubricId");
  TComMemory res;
  FGetRubricId(IniConfName.c_str(), SNumb.c_str(), Name.c_str(), res.get());
  const std::string answer = res.Data();
  if (answer.empty()) return false;
  TMemoryStream ms(answer);
  // The record holds the rubricator before the rubric, the reverse of the parameter order. From
  // here on both references are overwritten, even if a negative id then makes the answer false; an
  // empty answer leaves them alone.
  RubricatorId = ReadIntegerFromStream(ms);
  RubricId = ReadIntegerFromStream(ms);
  return RubricId >= 0 && RubricatorId >= 0;
}

// Like AddRel and AddTextEntry, hands back the library's own code unchanged; an export that was
// not bound throws before the call.
int32_t TQuorvyDic::AddConcept(const std::string& IniConfName, int32_t ConcId,
                               const std::string& ConcStr, const std::string& ConcEngStr,
                               const std::string& ConcRel, int32_t ConcDom) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (FAddConcept == nullptr) Unbound("AddConcept");
  return FAddConcept(IniConfName.c_str(), ConcId, ConcStr.c_str(), ConcEngStr.c_str(),
                     ConcRel.c_str(), ConcDom);
}

int32_t TQuorvyDic::AddRel(const std::string& IniConfName, int32_t ConcId,
                           const std::string& ConcRel) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (FAddRel == nullptr) Unbound("AddRel");
  return FAddRel(IniConfName.c_str(), ConcId, ConcRel.c_str());
}

int32_t TQuorvyDic::AddTextEntry(const std::string& IniConfName, int32_t TEId, int32_t Freq,
                                 const std::string& LEStr, const std::string& ConcIds, bool Ambig) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (FAddTextEntry == nullptr) Unbound("AddTextEntry");
  // The flag crosses the C interface as one byte, so the bool is turned into 1 or 0.
  return FAddTextEntry(IniConfName.c_str(), TEId, Freq, LEStr.c_str(), ConcIds.c_str(),
                       Ambig ? 1 : 0);
}

void TQuorvyDic::SaveVocs(const std::string& IniConfName) {
  const std::lock_guard<std::mutex> lock(CallMutex());
  if (FSaveVocs == nullptr) Unbound("SaveVocs");
  FSaveVocs(IniConfName.c_str());
}

}  // namespace core
