// A stand-in of the fact-extraction library "libqav.so" with its exports.
// Its fifteen answers live in fifteen buffers of the library that every
// call overwrites in place, as the real library keeps them process-wide, so
// a host that keeps the pointers instead of copying sees the next
// document's lists.
//
// OpenVocs answers null when its folder does not exist. ProcQAV_NDX gives
// each kind one element named after the kind and the PLM text's first line,
// at position 1 of sentence 1 (the "fct", "sgn", "smt" and "anl" lists hold
// every element their tags read); a PLM text holding
// "NEGATIVE" gives -1 and leaves the buffers as they were; "SHORTFCT" gives
// a FCT text of exactly 15 bytes.
//
// ProcQAV_XML writes a fact XML whose field block tells what the call got
// (the PLM text's first line, the source text's length, the flags, the
// date) and
// whose entity block holds a person at the word positions 1 and 3 of
// sentence 1 (the second one two words long) and a fact participant of a
// group; a PLM text holding "NEGATIVE" gives -1 and no text.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/com_stream.h"

#define QAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kKinds[15] = {"fio",    "org", "dsp", "pss", "subgeo", "date", "reg", "smt",
                                "dspfio", "fct", "anl", "rfr", "cnt",    "mrk",  "sgn"};
char g_buffers[15][4096];
int g_handle;

void Put(int k, const std::string& s) {
  const size_t n = std::min(s.size(), sizeof g_buffers[k] - 1);
  std::memcpy(g_buffers[k], s.data(), n);
  g_buffers[k][n] = '\0';
}

std::string Element(const std::string& element, const std::string& name, const char* rank) {
  return "  <" + element + " name=\"" + name + "\" rank=\"" + rank +
         "\"><doc_pos_sent>1|1</doc_pos_sent></" + element + ">\n";
}

void Fill(int k, const std::string& word) {
  const std::string kind = kKinds[k];
  std::string body;
  if (kind == "fct") {
    for (const char* group : {"fct", "fct_fio", "fct_pss", "fct_org"}) {
      body += Element(group, std::string(group) + " " + word, "3");
      if (std::string(group) == "fct") continue;
      for (const char* n : {"_1", "_2", "_3"})
        body += Element(std::string(group) + n, std::string(group) + n + " " + word, "4");
    }
  } else if (kind == "sgn") {
    for (const char* e : {"sgn_first", "sgn_last", "obr_first", "obr_last"})
      body += Element(e, std::string(e) + " " + word, "1");
  } else if (kind == "smt") {
    body = Element("smt", "smt " + word, "1") + Element("smt_doc", "doc " + word, "2");
  } else if (kind == "anl") {
    body = Element("anl", "anl " + word, "1") + Element("anl_doc", "anl_doc " + word, "1");
  } else if (kind == "mrk") {
    Put(k, "MRK=" + word);
    return;
  } else {
    body = Element(kind, kind + " " + word, "5");
  }
  Put(k, "<ndx>\n" + body + "</ndx>\n");
}

}  // namespace

QAV_EXPORT void* OpenVocs(const char* Dir) {
  struct stat st;
  if (Dir == nullptr || ::stat(Dir, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  return &g_handle;
}

QAV_EXPORT void CloseVocs(void*) {}

QAV_EXPORT int ProcQAV_NDX(void*, const char* P, const char*, double, const char** r0,
                           const char** r1, const char** r2, const char** r3, const char** r4,
                           const char** r5, const char** r6, const char** r7, const char** r8,
                           const char** r9, const char** r10, const char** r11, const char** r12,
                           const char** r13, const char** r14) {
  const char** out[15] = {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14};
  const std::string plm = P != nullptr ? P : "";
  if (plm.find("NEGATIVE") == std::string::npos) {
    const std::string word = plm.substr(0, plm.find_first_of("\r\n"));
    for (int k = 0; k < 15; ++k) Fill(k, word);
    if (plm.find("SHORTFCT") != std::string::npos) Put(9, "<ndx>\n</ndx>\nxx");
  }
  for (int k = 0; k < 15; ++k) *out[k] = g_buffers[k];
  return plm.find("NEGATIVE") == std::string::npos ? 0 : -1;
}

QAV_EXPORT int ProcSMT_NDX(void*, const char* P, const char** r) {
  const std::string plm = P != nullptr ? P : "";
  Fill(7, "only " + plm.substr(0, plm.find_first_of("\r\n")));
  *r = g_buffers[7];
  return 0;
}

namespace {

std::string ReadAll(IStream* s) {
  std::string out;
  if (s == nullptr) return out;
  s->lpVtbl->Seek(s, 0, 0, nullptr);
  char buf[4096];
  uint32_t got = 0;
  // A short read answers S_FALSE, not S_OK; no bytes ends the stream.
  while (s->lpVtbl->Read(s, buf, sizeof buf, &got) >= 0 && got > 0) out.append(buf, got);
  return out;
}

}  // namespace

QAV_EXPORT int ProcQAV_XML(void*, IStream* Htm, IStream* Plm, IStream* Cif, double D,
                           int64_t Params, IStream* Res) {
  const std::string plm = ReadAll(Plm);
  if (plm.find("NEGATIVE") != std::string::npos) return -1;
  const std::string htm = ReadAll(Htm), cif = ReadAll(Cif);
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<facts>\n<fields>\n"
      "QAV_FIRST=" +
      plm.substr(0, plm.find_first_of("\r\n")) + "\nQAV_HTM_LEN=" + std::to_string(htm.size()) +
      "\nQAV_CIF_LEN=" + std::to_string(cif.size()) + "\nQAV_PARAMS=" + std::to_string(Params) +
      "\nQAV_DATE=" + std::to_string(D) +
      "\n</fields>\n<entity>\n"
      "<fio name=\"Ivanov &amp; Co\" rank=\"5\"><doc_pos_sent>1|1, 3|1|2</doc_pos_sent></fio>\n"
      "<fct_fio_2 name=\"party\" rank=\"3\"><doc_pos_sent>2|1</doc_pos_sent></fct_fio_2>\n"
      "<fio name=\"no rank\"><doc_pos_sent>4|1</doc_pos_sent></fio>\n"
      "<unknown name=\"x\" rank=\"1\"><doc_pos_sent>5|1</doc_pos_sent></unknown>\n"
      "</entity>\n</facts>\n";
  uint32_t written = 0;
  Res->lpVtbl->Write(Res, xml.data(), static_cast<uint32_t>(xml.size()), &written);
  return 0;
}
