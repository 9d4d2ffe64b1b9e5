// A small stand-in for the thematic library, built only for the tests of its
// binding and of the pipeline's thematic step. It exports the 19 entry
// points the binding looks up (GetLastErrorQuorvy only when built with
// STUB_QUORVY_LAST_ERROR; STUB_QUORVY_OMIT_PROC leaves out ProcQuorvy,
// STUB_QUORVY_OMIT_QUERIES the query and editing exports), talks to its
// callers only through the COM-style streams, and records every call in a
// log that tests read through the extra export StubQuorvyLog.
//
// Behaviour: InitQuorvy succeeds when at least one named configuration file
// exists and none of them holds the word FAIL. ProcQuorvy answers the
// number after "RC=" when the text begins with it; otherwise it writes
// "<KIND>:" and the text's length to each output stream it gets. The CIF of
// GetQuorvyRes is the analysed text itself when that holds "<Quorvy>",
// else a one-line document. The queries answer from small fixed tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/quorvy_api.h"

namespace {

bool g_open = false;
std::string g_text;
std::string g_log;

void Log(const std::string& s) { g_log += s + "\n"; }
std::string S(const char* p) { return p == nullptr ? "<null>" : p; }

[[maybe_unused]] std::string ReadAll(IStream* s) {
  uint64_t end = 0;
  s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_END, &end);
  s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_SET, nullptr);
  std::string r(end, '\0');
  uint32_t got = 0;
  if (end > 0) s->lpVtbl->Read(s, r.data(), static_cast<uint32_t>(end), &got);
  r.resize(got);
  return r;
}

void Put(IStream* s, const std::string& text) {
  if (s != nullptr) s->lpVtbl->Write(s, text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

void PutInt(std::string& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
[[maybe_unused]] void PutStr(std::string& b, const std::string& s) {
  PutInt(b, static_cast<int32_t>(s.size()));
  b += s;
}
// The answer record written from the stream's start; its size.
[[maybe_unused]] int32_t Answer(IStream* s, const std::string& record) {
  s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_SET, nullptr);
  Put(s, record);
  return static_cast<int32_t>(record.size());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* StubQuorvyLog() { return g_log.c_str(); }
__attribute__((visibility("default"))) void StubQuorvyReset() {
  g_log.clear();
  g_open = false;
  g_text.clear();
}

#ifdef STUB_QUORVY_LAST_ERROR
__attribute__((visibility("default"))) const char* GetLastErrorQuorvy() {
  return "stub last error";
}
#endif

int32_t InitQuorvy(const char* VocsDirOrAliase, const char* IniFN, int32_t TypeOpenVocsFlag) {
  Log("InitQuorvy[" + S(VocsDirOrAliase) + "][" + S(IniFN) + "][" +
      std::to_string(TypeOpenVocsFlag) + "]");
  if (g_open) return 1;
  if (TypeOpenVocsFlag < 0 || TypeOpenVocsFlag > 2) return -2;
  const std::string list = S(IniFN);
  bool any = false;
  size_t i = 0;
  while (i < list.size()) {
    size_t e = list.find_first_of(";\r\n", i);
    if (e == std::string::npos) e = list.size();
    const std::string name = list.substr(i, e - i);
    i = e + 1;
    std::ifstream f(name);
    if (name.empty() || !f) continue;
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (content.find("FAIL") != std::string::npos) return -1;
    any = true;
  }
  if (!any) return -1;
  g_open = true;
  return 0;
}

void CloseQuorvy() {
  Log("CloseQuorvy");
  g_open = false;
}

int32_t LoadLst(const char* IniFN) {
  Log("LoadLst[" + S(IniFN) + "]");
  return 0;
}
int32_t LoadIni(const char* IniFN) {
  Log("LoadIni[" + S(IniFN) + "]");
  return 0;
}
void Finish() { Log("Finish"); }

#ifndef STUB_QUORVY_OMIT_PROC
int32_t ProcQuorvy(IStream* InputPLM, IStream* OutFile, IStream* Pd1File, IStream* PodFile,
                   IStream* RelFile, IStream* DisFile, IStream* AldFile, const char* IniConfName) {
  if (!g_open) return -1;
  if (InputPLM == nullptr) return -2;
  g_text = ReadAll(InputPLM);
  Log("ProcQuorvy[" + S(IniConfName) + "][" + std::to_string(g_text.size()) + "]" +
      (OutFile ? "O" : "") + (Pd1File ? "1" : "") + (PodFile ? "P" : "") + (RelFile ? "R" : "") +
      (DisFile ? "D" : "") + (AldFile ? "A" : ""));
  if (g_text.compare(0, 3, "RC=") == 0) return std::atoi(g_text.c_str() + 3);
  const std::string n = std::to_string(g_text.size());
  Put(OutFile, "OUT:" + n + "\n");
  Put(Pd1File, "PD1:" + n + "\n");
  Put(PodFile, "POD:" + n + "\n");
  Put(RelFile, "REL:" + n + "\n");
  Put(DisFile, "DIS:" + n + "\n");
  Put(AldFile, "ALD:" + n + "\n");
  return 0;
}
#endif

int32_t ProcPartQuorvy(IStream* OutFile, IStream* Pd1File, IStream* PodFile, IStream* RelFile,
                       IStream* DisFile, IStream* AldFile, int32_t BegPos, int32_t EndPos,
                       const char* IniConfName) {
  if (!g_open) return -1;
  if (g_text.empty()) return -20;
  Log("ProcPartQuorvy[" + std::to_string(BegPos) + "-" + std::to_string(EndPos) + "][" +
      S(IniConfName) + "]");
  const std::string part = std::to_string(BegPos) + "-" + std::to_string(EndPos) + "\n";
  Put(OutFile, "OUT:" + part);
  Put(Pd1File, "PD1:" + part);
  Put(PodFile, "POD:" + part);
  Put(RelFile, "REL:" + part);
  Put(DisFile, "DIS:" + part);
  Put(AldFile, "ALD:" + part);
  return 0;
}

void ClearQuorvy() {
  Log("ClearQuorvy");
  g_text.clear();
}
int32_t ReloadIniQuorvy() {
  Log("ReloadIniQuorvy");
  return g_open ? 0 : -1;
}

int32_t GetQuorvyRes(IStream* CIFFile) {
  Log("GetQuorvyRes");
  if (!g_open || CIFFile == nullptr) return 0;
  if (g_text.find("<Quorvy>") != std::string::npos) {
    Put(CIFFile, g_text);
  } else {
    Put(CIFFile, "<Quorvy len=\"" + std::to_string(g_text.size()) + "\"/>\n");
  }
  return 0;
}

int32_t Entry(const char* Value, const char* FN) {
  Log("Entry[" + std::to_string(std::strlen(Value)) + "][" + S(FN) + "]");
  return g_open ? 0 : -1;
}

#ifndef STUB_QUORVY_OMIT_QUERIES
int32_t AddConcept(const char* IniConfName, int32_t ConcId, const char* ConcStr,
                   const char* ConcEngStr, const char* ConcRel, int32_t ConcDom) {
  Log("AddConcept[" + S(IniConfName) + "][" + std::to_string(ConcId) + "][" + S(ConcStr) + "][" +
      S(ConcEngStr) + "][" + S(ConcRel) + "][" + std::to_string(ConcDom) + "]");
  return ConcId < 1 ? 1000 : ConcId;
}
int32_t AddRel(const char* IniConfName, int32_t ConcId, const char* ConcRel) {
  Log("AddRel[" + S(IniConfName) + "][" + std::to_string(ConcId) + "][" + S(ConcRel) + "]");
  return 7;
}
int32_t AddTextEntry(const char* IniConfName, int32_t TEId, int32_t Freq, const char* LEStr,
                     const char* ConcIds, uint8_t Ambig) {
  Log("AddTextEntry[" + S(IniConfName) + "][" + std::to_string(TEId) + "][" + std::to_string(Freq) +
      "][" + S(LEStr) + "][" + S(ConcIds) + "][" + std::to_string(Ambig) + "]");
  return 3;
}
int32_t SaveVocs(const char* IniConfName) {
  Log("SaveVocs[" + S(IniConfName) + "]");
  return 0;
}

// Concepts: 5 "ЭКОНОМИКА" with relations; 6 with none; 8 whose relations
// are out of ascending order. Names are looked up when the id is negative.
int32_t GetConcInfo(const char* IniConfName, int32_t ConcId, const char* ConcName,
                    IStream* ResStream) {
  Log("GetConcInfo[" + S(IniConfName) + "][" + std::to_string(ConcId) + "][" + S(ConcName) + "]");
  if (ConcId < 0 && S(ConcName) == "\xDD\xCA\xCE\xCD\xCE\xCC\xC8\xCA\xC0") ConcId = 5;
  std::string b;
  if (ConcId == 5) {
    PutInt(b, 5);
    PutInt(b, 3);
    PutStr(b, "\xDD\xCA\xCE\xCD\xCE\xCC\xC8\xCA\xC0");
    PutStr(b, "economy");
    PutStr(b, "2=\xC2\xDB\xD8\xC5,4=\xCD\xC8\xC6\xC5,x=bad,9=two words,-3=neg,\"11=a b\"");
  } else if (ConcId == 6) {
    PutInt(b, 6);
    PutInt(b, 0);
    PutStr(b, "EMPTY");
    PutStr(b, "");
    PutStr(b, "");
  } else if (ConcId == 8) {
    PutInt(b, 8);
    PutInt(b, 1);
    PutStr(b, "UNSORTED");
    PutStr(b, "");
    PutStr(b, "9=A,2=B");
  } else {
    return 0;
  }
  return Answer(ResStream, b);
}

int32_t GetTEInfo(const char* IniConfName, int32_t TEId, const char* LEName, IStream* ResStream) {
  Log("GetTEInfo[" + S(IniConfName) + "][" + std::to_string(TEId) + "][" + S(LEName) + "]");
  std::string b;
  if (TEId == 12) {
    PutInt(b, 12);
    PutInt(b, 40);
    PutStr(b, "TWO WORDS");
    PutStr(b, "12,15@a");
    PutStr(b, "W1,1|NN,1|XX");
  } else if (TEId == 7) {
    PutInt(b, 7);
    PutInt(b, 2);
    PutStr(b, "ONE");
    PutStr(b, "7,x,-4@n");
    PutStr(b, "W1");
  } else {
    return 0;
  }
  return Answer(ResStream, b);
}

int32_t GetConcTreeDown(const char* IniConfName, int32_t ConcId, const char* ConcName,
                        IStream* ResStream) {
  Log("GetConcTreeDown[" + S(IniConfName) + "][" + std::to_string(ConcId) + "][" + S(ConcName) +
      "]");
  if (S(ConcName) != "ROOT") return 0;
  std::string b;
  PutStr(b, "10=3A,11=1B,x=3C,12=,13=3");
  return Answer(ResStream, b);
}

int32_t GetRubricId(const char* IniConfName, const char* SNumb, const char* Name,
                    IStream* ResStream) {
  Log("GetRubricId[" + S(IniConfName) + "][" + S(SNumb) + "][" + S(Name) + "]");
  std::string b;
  const bool found = S(SNumb) == "1.2" || (S(SNumb).empty() && S(Name) == "Finance");
  if (S(SNumb) == "none") return 0;
  PutInt(b, found ? 1 : -1);
  PutInt(b, found ? 12 : -1);
  return Answer(ResStream, b);
}
#endif

}  // extern "C"
