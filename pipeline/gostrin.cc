#include "pipeline/gostrin.h"

#include <sys/stat.h>

#include <iostream>
#include <limits>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "core/zip_directory.h"
#include "pipeline/auto_decode.h"
#include "pipeline/lurmex.h"
#include "pipeline/nut.h"
#include "pipeline/vocs_binding.h"

namespace pipeline {
namespace {

std::string Upper(std::string_view s) { return core::AnsiUpperCaseN(s); }

// Flags are on only for "TRUE" in any letter case ("TRUE " is off).
bool Flag(const core::TStringList& ini, std::string_view key) {
  return Upper(ini.Values(key)) == "TRUE";
}
// The few keys that are on unless they say "FALSE".
bool FlagDefaultOn(const core::TStringList& ini, std::string_view key) {
  return Upper(ini.Values(key)) != "FALSE";
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSecretKey(std::string_view name) {
  const std::string up = Upper(core::Trim(name));
  return up.find("PASS") != std::string::npos || up.find("PWD") != std::string::npos ||
         up.find("SECRET") != std::string::npos;
}

// A tag dictionary named by a relative path lives in the program's folder.
std::string ResolveDictionaryPath(const std::string& dir, const std::string& dic) {
  const bool relative = dic.size() > 1 && (dic[0] == '.' || (dic[0] != '/' && dic[1] != ':'));
  return relative ? dir + "/" + dic : dic;
}

}  // namespace

TGostrin::TGostrin(core::TStringList& IniSL, TGostrinEnv Env)
    : env_(std::move(Env)), out_(env_.Out != nullptr ? env_.Out : &std::cout) {
  CharsetSetWin = [](const std::string& s) { return Charset_Set_Win(s); };
  try {
    ReadSettings(IniSL);
    OpenDatabase(IniSL);
    CreateBindings(IniSL);
  } catch (const std::exception& e) {
    Out() << "Error: " << e.what() << "\n" << std::flush;
    throw;
  }
}

TGostrin::~TGostrin() {
  // Bindings close their libraries in their own destructors; the morphology
  // goes first, the database last.
  MrfDic.reset();
  TDic.reset();
  Shngl.reset();
  MST.reset();
  QAV.reset();
  ClDic.reset();
  NUT.reset();
  Vexnar_NUT.reset();
  SQLConn.reset();
}

void TGostrin::AddFactKinds() {
  QAV_Names.SetSorted(true);
  QAV_Names.SetDuplicates(core::TDuplicates::dupIgnore);
  auto add = [this](const std::string& name, const std::string& value, const std::string& group) {
    const int before = QAV_Names.Count();
    const int i = QAV_Names.Add(name);
    if (QAV_Names.Count() == before) return;  // a name already listed keeps its row
    QAV_Values.Insert(i, value);
    QAV_Values2.Insert(i, group);
  };
  for (const char* name :
       {"FIO",    "FIO_F",   "FIO_I",     "FIO_O",     "ORG",      "DSP",       "PSS",
        "SUBGEO", "DATE",    "REG",       "SMTA",      "SMTAI",    "SMTAW",     "SMT",
        "DSPFIO", "FCT",     "FCT_FIO",   "FCT_PSS",   "FCT_ORG",  "ANL",       "RFR",
        "CNT",    "CNT_TEL", "CNT_EMAIL", "SGN_FIRST", "SGN_LAST", "OBR_FIRST", "OBR_LAST"})
    add(name, name, "");
  add("SMTDOC", "SMT_DOC", "");
  add("ANLDOC", "ANL_DOC", "");
  for (const char* group : {"FCT_FIO", "FCT_PSS", "FCT_ORG"})
    for (int k = 1; k <= 3; ++k) {
      const std::string name = std::string(group) + "_" + std::to_string(k);
      add(name, name, group);
    }
}

void TGostrin::ReadZones(const core::TStringList& ini) {
  Zones.AddDbl("", 0);
  ZoneVal1.Add("");
  ZoneVal2.Add("");
  for (int n = 0; n <= 100000; ++n) {
    const std::string num = std::to_string(n);
    const std::string zone = ini.Values("ZONE_" + num);
    if (zone.empty()) {
      // Gaps are allowed among the first numbers only.
      if (n > 10) break;
      continue;
    }
    const std::string hdr = ini.Values("ZONE_HDRTAG_" + num);
    const std::string beg = ini.Values("ZONE_TXTBEG_" + num);
    const std::string end = ini.Values("ZONE_TXTEND_" + num);
    if (!hdr.empty()) {
      Zones.AddDbl(core::Trim(zone), 1);
      ZoneVal1.Add(hdr);
      ZoneVal2.Add("");
    } else if (!beg.empty() && !end.empty()) {
      Zones.AddDbl(core::Trim(zone), 2);
      ZoneVal1.Add(beg);
      ZoneVal2.Add(end);
    }
  }
}

void TGostrin::ReadTagRules(core::TStringList& ini) {
  for (int n = 0; n <= 500; ++n) {
    const std::string num = std::to_string(n);
    const std::string name = ini.Values("SetTagByHDRName_" + num);
    const std::string dic = ini.Values("SetTagByHDRDic_" + num);
    const std::string res = ini.Values("SetTagByHDRRes_" + num);
    if (name.empty() || dic.empty() || res.empty()) continue;
    // The path is resolved once and then tested and read at that same place.
    const std::string path = ResolveDictionaryPath(ProgramDir(), dic);
    if (!FileExists(path)) continue;
    if (path != dic) ini.SetValue("SetTagByHDRDic_" + num, path);
    TTagRule rule;
    rule.Name = name;
    rule.Result = res;
    LoadTagHdrDic(path, rule.Keys, rule.Values);
    rule.Multi = Upper(ini.Values("SetTagByHDRResMulti_" + num)) != "FALSE";
    TagRules.push_back(std::move(rule));
  }
}

void TGostrin::ReadSettings(core::TStringList& ini) {
  AddFactKinds();
  STSCreate = false;
  Decode = Flag(ini, "AUTO_DECODE");
  DecodeHdr.SetCommaText(ini.Values("AUTO_DECODE_HDR"));
  DocIdHDRTag = ini.Values("DocIdHDRTag");
  if (DocIdHDRTag.empty()) DocIdHDRTag = "DocID";
  DocDateTimeHDRTag = ini.Values("DocDateTimeHDRTag");
  ReadZones(ini);
  ReadTagRules(ini);

  int64_t max_len = -1;
  if (!core::TryStrToInt64(ini.Values("MaxHTMLen"), &max_len) ||
      max_len > std::numeric_limits<int32_t>::max() ||
      max_len < std::numeric_limits<int32_t>::min())
    max_len = -1;
  MaxHTMSize = static_cast<int32_t>(max_len);
  int64_t max_doc = 0;
  MaxDocSize = core::TryStrToInt64(core::Trim(ini.Values("MaxDocSize")), &max_doc) && max_doc >= 0
                   ? max_doc
                   : kDefaultMaxDocSize;
  // What one input archive may inflate to, per entry and in all (0: no
  // limit; MaxHTMLen still bounds each document).
  auto zip_limit = [&ini](const char* key, uint64_t def) {
    int64_t v = 0;
    return core::TryStrToInt64(core::Trim(ini.Values(key)), &v) && v >= 0 ? static_cast<uint64_t>(v)
                                                                          : def;
  };
  core::SetDefaultZipLimits(zip_limit("MaxZipEntrySize", core::kDefaultMaxZipEntrySize),
                            zip_limit("MaxZipArchiveSize", core::kDefaultMaxZipArchiveSize));
  QuorvyAnnoHDRTag = ini.Values("QuorvyAnnoHDRTag");
  TitleHDRTag = core::Trim(ini.Values("TitleHDRTag"));
  DateHDRTag = core::Trim(ini.Values("DateHDRTag"));
  HDRSaveAsHDRTag = core::Trim(ini.Values("HDRSaveAsHDRTag"));
  ExtractHdrFromText = Flag(ini, "EXTRACT_HDR");
  BegHeader = ini.Values("BEG_HEADER_STR");
  EndHeader = ini.Values("END_HEADER_STR");
  NeedExtractTitle = Flag(ini, "FIND_HEADER") && !BegHeader.empty() && !EndHeader.empty();
  BegDate = ini.Values("BEG_DATE_STR");
  EndDate = ini.Values("END_DATE_STR");

  FindFilesInSubdir = Flag(ini, "FindFilesInSubdir");
  CheckTagInfoLII = Flag(ini, "CheckTagInfoLII");
  PLMCreate = Flag(ini, "PLMCreate");
  CIFCreate = Flag(ini, "CIFCreate");
  LMCreate = Flag(ini, "LMCreate");
  ALDCreate = Flag(ini, "ALDCreate");
  BuildFromPLMFile = Flag(ini, "USE_PLM_FROM_ZIP");
  ShowHTMFileName = Flag(ini, "ShowHTMFileName");
  ShowZIPFileName = FlagDefaultOn(ini, "ShowZIPFileName");
  SMTCreate = Flag(ini, "SMTCreate");
  DSPCreate = Flag(ini, "DSPCreate");
  FIOCreate = Flag(ini, "FIOCreate");
  ORGCreate = Flag(ini, "ORGCreate");
  SHLCreate = Flag(ini, "SHLCreate");
  MSTCreate = Flag(ini, "MSTCreate");
  OUTCreate = Flag(ini, "OUTCreate");
  PODCreate = Flag(ini, "PODCreate");
  PD1Create = Flag(ini, "PD1Create");
  RELCreate = Flag(ini, "RELCreate");
  DISCreate = Flag(ini, "DISCreate");
  FCTCreate = Flag(ini, "FCTCreate");
  ANLCreate = Flag(ini, "ANLCreate");
  RFRCreate = Flag(ini, "RFRCreate");
  CNTCreate = Flag(ini, "CNTCreate");
  MRKCreate = Flag(ini, "MRKCreate");
  SGNCreate = Flag(ini, "SGNCreate");
  SGNExtCreate = Flag(ini, "SGNExtCreate");
  NUTCreate = Flag(ini, "NUTCreate");
  VexnarCreate = Flag(ini, "VexnarCreate");
  CreateTrigram = Flag(ini, "TrigramCreate");
  SGNExt_HDRName = core::Trim(ini.Values("SGNEXT_HDRName"));
  SGNExt_HDRValue = core::Trim(ini.Values("SGNEXT_HDRValue"));
  WithCalcRank = FlagDefaultOn(ini, "WithCalcRank");
  CreatePreFile = Flag(ini, "PRECreate");
  CreateZUDFile = Flag(ini, "CreateZUDFile");
  if (CreateZUDFile) CreatePreFile = true;
  SaveHDR = FlagDefaultOn(ini, "SaveHDR");
  SaveOnlyPreFile = Flag(ini, "SaveOnlyPreFile");
  SUBGEOCreate = Flag(ini, "SUBGEOCreate");
  GEOCreate = Flag(ini, "GEOCreate");
  PSSCreate = Flag(ini, "PSSCreate");
  DATECreate = Flag(ini, "DATECreate");
  NormalizeText = Flag(ini, "NormalizeText");

  SetDocId = Upper(core::Trim(ini.Values("SetDocId")));
  SetDocIdReq = core::Trim(ini.Values("SQLReq"));
  SetHTTPDocId = core::Trim(ini.Values("SetHTTPDocId"));
  SHNGL_TagName = ini.Values("SHLName");
  if (SHNGL_TagName.empty()) SHNGL_TagName = "QSTB_SHINGLES_VALUE";

  if (!SetHTTPDocId.empty()) {
    // The HTTP source of document ids is not available in this program.
    Out() << "HTTPREQ:" << MaskUrlUser(SetHTTPDocId) << "\n";
    throw core::Exception("Error HTTP text!");
  }
}

void TGostrin::OpenDatabase(const core::TStringList& ini) {
  if (SetDocId != "TRUE") return;
  // Without a query every look-up could only fail; refuse the start instead.
  if (SetDocIdReq.empty()) throw core::Exception("SetDocId is TRUE but SQLReq is empty");
  SQLReqTemplate.emplace(SetDocIdReq);
  TSqlLogin login;
  login.Host = ini.Values("SQLHost");
  login.User = ini.Values("SQLUser");
  login.Database = ini.Values("SQLDB");
  login.Password = ini.Values("SQLPass");
  login.RequireEncryption = Upper(core::Trim(ini.Values("SQLEncryption"))) == "REQUIRE";
  ClassId = ini.Values("ClassId");
  try {
    SQLConn = env_.SqlFactory ? env_.SqlFactory() : CreateFreeTdsConnection();
    SQLConn->Open(login);
  } catch (const std::exception& e) {
    SQLConn.reset();
    // The general "Error: " line follows on the same line.
    Out() << "SQL Connect error: " << e.what();
    throw;
  }
}

void TGostrin::CreateBindings(const core::TStringList& ini) {
  CreateNEInfo = SMTCreate || DSPCreate || FIOCreate || ORGCreate || SUBGEOCreate || GEOCreate ||
                 PSSCreate || DATECreate || FCTCreate || ANLCreate || RFRCreate || CNTCreate ||
                 MRKCreate || SGNCreate;
  if (PLMCreate || !BuildFromPLMFile) {
    MrfDic =
        std::make_unique<core::TPelgorDic>(ProgramDir(), &ini, core::TPelgorDic::Flavor::kPipeline);
    // The binding prints its own messages. A run that asks for PLM texts
    // and cannot open the morphology, or whose dictionary folder does not
    // exist, would write every document without a lemma and end as if all
    // were well: it stops instead.
    const int32_t opened = MrfDic->Open();
    if (PLMCreate && (opened != 0 || (!core::Trim(ini.Values("MorphVocsPath")).empty() &&
                                      MrfDic->VocsPath().empty())))
      throw core::Exception(core::Cp("Ошибка открытия словарей морфологии. ") + "\r\n" +
                            SettingsForDisplay(ini));
  }
  if (CIFCreate || ALDCreate || PODCreate || PD1Create || DISCreate || OUTCreate) {
    TDic = std::make_unique<core::TQuorvyDic>(ProgramDir(), &ini,
                                              core::TQuorvyDic::Flavor::kPipeline, out_);
    if (TDic->Open() < 0)
      throw core::Exception(core::Cp("Ошибка открытия словарей тематического анализа. ") + "\r\n" +
                            SettingsForDisplay(ini));
  } else if (FCTCreate || ANLCreate || RFRCreate || CNTCreate) {
    // These fact kinds read the thematic result, which only the thematic
    // binding makes; said once here instead of an error per document.
    Out() << "Warning: thematic analysis is off (CIFCreate, ALDCreate): fact extraction gets "
             "no thematic result\n"
          << std::flush;
  }
  if (CreateNEInfo) QAV = std::make_unique<TQAV>(ProgramDir(), &ini, out_);
  // The shingles and style bindings report a failed open themselves; a
  // missing export raises. Either way the start stops: a run that went on
  // would give every document an empty shingles value or no style at all.
  if (SHLCreate) {
    Shngl = std::make_unique<TDraviksDic>(ProgramDir(), &ini, out_);
    if (Shngl->Open() != 0)
      throw core::Exception(core::Cp("Ошибка открытия словарей анализа шинглов. ") + "\r\n" +
                            SettingsForDisplay(ini));
  }
  if (MSTCreate) {
    MST = std::make_unique<TStelvinDic>(ProgramDir(), &ini, out_);
    if (MST->Open() != 0)
      throw core::Exception(core::Cp("Ошибка открытия словарей анализа стиля текста. ") + "\r\n" +
                            SettingsForDisplay(ini));
  }
  if (LMCreate) {
    ClDic = std::make_unique<TLurmex>(ProgramDir(), &ini);
    // The converter has no data of its own: its library is what must be
    // there, and without it every document would lose its lemma lists.
    if (!ClDic->Bound())
      throw core::Exception(core::Cp("DLL не найдена: ") + ClDic->DllPath() + "/liblurmex.so. " +
                            core::Cp("Проверьте настройки словарей!"));
  }
  if (NUTCreate) NUT = std::make_unique<TNUT>(ProgramDir() + "/BROMMEL/NUT");
  if (VexnarCreate) Vexnar_NUT = std::make_unique<TNUT>(ProgramDir() + "/BROMMEL/VEXNAR/Vocs");
}

std::string TimeStamp() { return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", core::Now()); }

std::string SettingsForDisplay(const core::TStringList& IniSL) {
  std::string out;
  for (int i = 0; i < IniSL.Count(); ++i) {
    const std::string& line = IniSL[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && IsSecretKey(std::string_view(line).substr(0, eq))) {
      out += line.substr(0, eq + 1);
    } else {
      out += line;
    }
    out += "\r\n";
  }
  return out;
}

std::string MaskUrlUser(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string_view authority =
      url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

}  // namespace pipeline
