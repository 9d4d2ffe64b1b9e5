// Loose files: documents that lie in a folder one per file, each with its
// header fields in a sibling ".hdr" file, run through the analyses of the
// archive mode; every result is a sibling file named by the document's name
// with another extension. Every file is written under a temporary name and
// renamed into place, the document itself too when its code page is
// converted, so a failure never leaves half a file.
#include <sys/stat.h>

#include <ctime>
#include <ostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "core/stream.h"
#include "pipeline/gostrin.h"
#include "pipeline/internal/archive_io.h"
#include "pipeline/lurmex.h"
#include "pipeline/nut.h"
#include "pipeline/pre_index_format.h"
#include "pipeline/vocs_binding.h"

namespace pipeline {
namespace {

constexpr std::string_view kHdrTag = "$#HDR_TAG#$";

// Matches the "_header.htm" files that ProcOneFile writes itself: when one comes back as input, it
// is analysed but gets no title, shingles or style of its own.
bool IsTitleFile(const std::string& name) { return name.find("_header.") != std::string::npos; }

bool RegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Swaps the extension: for "a/doc.txt", ".plm" gives "a/doc.plm" and "_header.htm" gives
// "a/doc_header.htm".
std::string Sibling(const std::string& FN, const std::string& ext) {
  return core::ChangeFileExt(FN, ext);
}

}  // namespace

core::TDateTime TGostrin::GetFileDateTime(const std::string& FileName) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0) return 0;
  std::tm tm{};
  if (::localtime_r(&st.st_mtime, &tm) == nullptr) return 0;
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return core::EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, 0);
}

void TGostrin::ProcFileList(const std::string& ListFile) {
  core::TStringList SL;
  if (RegularFile(ListFile)) SL.LoadFromFile(ListFile);
  ProcFileListSL(SL);
}

void TGostrin::ProcFileListSL(const core::TStringList& SL) {
  for (int i = 0; i < SL.Count(); ++i) {
    // The try stands inside the loop so that an exception from one document is printed and the
    // next document still gets its turn.
    try {
      ProcOneFile(SL[i]);
    } catch (const std::exception& e) {
      Out() << "Error: " << e.what() << "\n" << std::flush;
    }
  }
}

void TGostrin::ProcFileMask(const std::string& FileMask, bool /*Recurs*/) {
  core::TStringList SL;
  // The names are collected in full before the first document is processed, so result files
  // written on the way do not join this run.
  FindAllDirMaskFiles(FileMask, SL);
  ProcFileListSL(SL);
}

void TGostrin::ProcOneFile(const std::string& FN) {
  const bool title_file = IsTitleFile(FN);
  const std::string hdr_path = Sibling(FN, ".hdr");
  // For document ids, decoded fields, shingles and style the .hdr is written back whole at the
  // end, so its present fields have to be loaded first.
  const bool need_hdr = (NeedExtractTitle && BegHeader == kHdrTag && !ExtractHdrFromText) ||
                        SetDocId == "TRUE" || !SetHTTPDocId.empty() || DecodeHdr.Count() > 0 ||
                        SHLCreate || MSTCreate;
  core::TStringList hdr;
  if (need_hdr && RegularFile(hdr_path)) hdr.LoadFromFile(hdr_path);

  core::TMemoryStream file;
  file.LoadFromFile(FN);
  std::string text = file.Data();
  if (NormalizeText) text = NormalizeTextProc(text);
  if (ExtractHdrFromText && !title_file) hdr.SetText(ExtractHdr(text));
  // The date is read before the analyses because ProcMTQavFile may rewrite the document after a
  // code page conversion, which would turn its modification time into the present.
  const core::TDateTime date = GetFileDateTime(FN);

  if (NeedExtractTitle && !title_file) {
    const std::string title = BegHeader == kHdrTag ? ExtractTitle(hdr.Text()) : ExtractTitle(text);
    const std::string title_path = Sibling(FN, "_header.htm");
    SaveStrToFile(title, title_path);
    std::string title_plm;
    // The title is analysed under the document's date but with a null header list, so its
    // annotation does not land in the document's fields.
    if (!title.empty()) ProcMTQavFile(title_path, title, nullptr, date, title_plm);
  }

  std::string plm, analysed;
  ProcMTQavFile(FN, text, &hdr, date, plm, &analysed);

  if (!title_file && (DecodeHdr.Count() > 0 || SHLCreate || MSTCreate)) {
    DecodeHeaderFields(hdr);
    // Shingles and style read the text the other analyses read, converted
    // when AUTO_DECODE converted it.
    if (SHLCreate && !BuildFromPLMFile && Shngl) {
      // A result of -1 is stored as an empty value; any other number is stored in decimal, so 0
      // stays a real result.
      const int32_t v = Shngl->ShinglesPChrProc(analysed.c_str());
      SetHeaderField(hdr, SHNGL_TagName, v == -1 ? std::string() : std::to_string(v));
    }
    if (MSTCreate && !BuildFromPLMFile && MST)
      StyleFields(analysed, plm, [&hdr](const std::string& n, const std::string& v) {
        SetHeaderField(hdr, n, v);
      });
  }
  if (ExtractHdrFromText || SetDocId == "TRUE" || !SetHTTPDocId.empty() || DecodeHdr.Count() > 0 ||
      !TagRules.empty() || SHLCreate || MSTCreate)
    SaveStrToFile(hdr.Text(), hdr_path);
  Out() << TimeStamp() << " OK\n" << std::flush;
}

// Each stage feeds the next: the converted text goes to the morphology, its PLM text to the lemma,
// nut and Quorvy stages, and PLM with CIF to the fact extraction, while index gathers lines from
// several stages for the one .pre file. A stage whose library object is null is skipped without a
// message.
void TGostrin::ProcMTQavFile(const std::string& FN, const std::string& Htm,
                             core::TStringList* HdrSL, core::TDateTime DocDate, std::string& OutPLM,
                             std::string* OutHtm) {
  if (ShowHTMFileName)
    Out() << TimeStamp() << " " << FN << " [" << SizeText(Htm.size()) << "]\n" << std::flush;
  std::string text = Htm;
  OutPLM.clear();
  core::TStringList index, shifts;
  TFactTexts facts;
  std::string nut;
  // A blank document skips the analyses, yet the enabled .pre, fact and .nut files after this
  // block are still written, so results of an earlier run do not linger there.
  if (!core::Trim(text).empty()) {
    std::string plm, sts;
    if (BuildFromPLMFile) {
      plm = text;
    } else {
      if (Decode) {
        std::string decoded = CharsetSetWin(text);
        // The document is rewritten only when the conversion changed something; a file it leaves
        // alone keeps its modification time.
        if (decoded != text) {
          text = std::move(decoded);
          SaveStrToFile(text, FN);
        }
      }
      const bool morph = PLMCreate || LMCreate || CIFCreate || ALDCreate || RELCreate ||
                         PODCreate || PD1Create || DISCreate || OUTCreate || CreateNEInfo;
      if (morph && MrfDic) {
        char* stats = nullptr;
        const char* result = MrfDic->MorphPChrProc(text.c_str(), &stats);
        // Copied at once, since the library's buffer lives only until its next call and
        // HyphenPartLemmas below makes one.
        plm = result != nullptr ? result : "";
        sts = stats != nullptr ? stats : "";
        if (!SaveOnlyPreFile || MSTCreate) SaveStrToFile(plm, Sibling(FN, ".plm"));
        if (!SaveOnlyPreFile) SaveStrToFile(sts, Sibling(FN, ".sts"));
      }
    }
    OutPLM = plm;
    if (CreatePreFile) {
      // Tag positions are taken after the conversion because the morphology read the converted
      // text and its offsets count bytes there.
      core::TIntegerList lii_beg, lii_end;
      HTMExtractLIIInfo(text, lii_beg, lii_end);
      const TPartLemmas parts = HyphenPartLemmas(plm);
      PLM2PreIndex("", plm, index, shifts, 0, lii_beg, lii_end, text, &parts);
    }
    if (LMCreate && ClDic) {
      std::string lm;
      // No .lm is written when a non-empty PLM text gives nothing; an unbound library raises
      // instead, which ends the work on this document.
      if (ClDic->ProcFile(plm, sts.empty() ? nullptr : sts.c_str(), lm))
        SaveStrToFile(lm, Sibling(FN, ".lm"));
    }
    if (NUTCreate && NUT && !plm.empty()) {
      core::TStringList hits;
      NUT->ProcPLMFile(plm, hits);
      nut = hits.Text();
    }
    std::string cif;
    if ((CIFCreate || ALDCreate || RELCreate || PODCreate || PD1Create || DISCreate || OUTCreate ||
         FCTCreate || ANLCreate || RFRCreate || CNTCreate) &&
        TDic) {
      std::string out, pd1, pod, rel, dis, ald;
      try {
        if (!TDic->QuorvySLProcFull(plm, "", out, pd1, pod, rel, dis, ald, cif)) {
          // After a failure the index and the fact extraction go on with an empty CIF text instead
          // of a half-filled one.
          cif.clear();
          Out() << "Quorvy Error: " << FN << " (the library reported a failure)\n" << std::flush;
        }
      } catch (const std::exception& e) {
        cif.clear();
        Out() << "Quorvy Error(" << e.what() << "): " << FN << "\n" << std::flush;
      }
      if (CIFCreate && !SaveOnlyPreFile) SaveStrToFile(cif, Sibling(FN, ".cif"));
      if (CreatePreFile) {
        std::string annotation;
        CIF2PreIndex("", cif, index, annotation, FN);
        if (HdrSL != nullptr && !QuorvyAnnoHDRTag.empty())
          SetHeaderField(*HdrSL, QuorvyAnnoHDRTag, annotation);
      }
      const std::pair<bool, std::pair<const char*, const std::string*>> reports[] = {
          {ALDCreate, {".ald", &ald}}, {OUTCreate, {".out", &out}}, {PODCreate, {".pod", &pod}},
          {PD1Create, {".pd1", &pd1}}, {RELCreate, {".rel", &rel}}, {DISCreate, {".dis", &dis}}};
      for (const auto& [on, file] : reports)
        if (on) SaveStrToFile(*file.second, Sibling(FN, file.first));
    }
    if (CreateNEInfo && QAV) {
      // When SMT is the sole fact kind asked for, the shorter call is used; it takes neither the
      // CIF text nor the document date.
      const bool onlySMT = SMTCreate && !(DSPCreate || FIOCreate || ORGCreate || SUBGEOCreate ||
                                          GEOCreate || PSSCreate || DATECreate);
      try {
        int32_t status = 0;
        const bool done = onlySMT ? QAV->ProcFileOnlySMT(plm, facts[fkSMT], &status)
                                  : QAV->ProcFile(plm, cif, DocDate, facts, &status);
        if (!done) Out() << "NEInfo Error: " << FN << " (code " << status << ")\n" << std::flush;
      } catch (const std::exception&) {
        // An exception may leave some kinds filled, so all are emptied; a plain failure code keeps
        // what was delivered.
        for (std::string& f : facts) f.clear();
        Out() << "NEInfo Error: " << FN << "\n" << std::flush;
      }
      if (CreatePreFile) FactsPreIndex(facts, index);
    }
  }
  if (CreatePreFile) SaveStrToFile(BuildPreIndexText(shifts, index), Sibling(FN, ".pre"));
  if (!SaveOnlyPreFile)
    for (const TFactArchive& fa : kFactArchives)
      if (this->*fa.flag) SaveStrToFile(facts[fa.kind], Sibling(FN, std::string(".") + fa.ext));
  if (NUTCreate) SaveStrToFile(nut, Sibling(FN, ".nut"));
  if (OutHtm != nullptr) *OutHtm = text;
}

}  // namespace pipeline
