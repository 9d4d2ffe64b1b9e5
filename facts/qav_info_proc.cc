#include "facts/qav_info_proc.h"

#include <exception>
#include <iostream>

#include "core/console.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/calend_events.h"
#include "facts/dates.h"
#include "facts/fio_simple.h"
#include "facts/organization.h"
#include "facts/positions.h"
#include "facts/sub_geo.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int32_t kMaxLemInParentheses = 5;

std::unique_ptr<core::TPLMFile> ParsePLM(std::string_view PLMText) {
  core::TStringList lines;
  lines.SetText(PLMText);
  return std::make_unique<core::TPLMFile>(lines, kMaxLemInParentheses);
}

// Runs one extractor step; a failure costs only that extractor's facts and
// is reported by its fixed line when the process has a console.
template <typename Step>
void Guarded(const char* Line, bool WithMessage, Step&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    if (core::IsConsoleProgram()) std::cout << Line << (WithMessage ? e.what() : "") << std::endl;
  } catch (...) {
    if (core::IsConsoleProgram()) std::cout << Line << std::endl;
  }
}

}  // namespace

TQAVInfoProc::TQAVInfoProc(const std::string& Folder, bool OnlyExisting) {
  auto wanted = [&](const char* Sub) {
    return !OnlyExisting || VocFolderExists(VocFile(Folder, Sub));
  };
  // Creation order; a failing constructor frees what was made before it.
  if (wanted("Events"))
    FEvents = std::make_unique<TCalendEvents>(VocFile(Folder, "Events"), Folder);
  if (wanted("Org")) FOrg = std::make_unique<TOrganization>(VocFile(Folder, "Org"));
  if (wanted("FIO")) FFIO = std::make_unique<TFIOSimple>(VocFile(Folder, "FIO"));
  if (wanted("SubGeo")) FSubGeo = std::make_unique<TSubGeo>(VocFile(Folder, "SubGeo"));
  if (wanted("Position")) FPositions = std::make_unique<TPositions>(VocFile(Folder, "Position"));
  if (wanted("Dates")) FDates = std::make_unique<TDates>(VocFile(Folder, "Dates"));
}

TQAVInfoProc::~TQAVInfoProc() {
  FEvents.reset();
  FOrg.reset();
  FFIO.reset();
  FPositions.reset();
  FSubGeo.reset();
  FDates.reset();
}

void TQAVInfoProc::ProcPLMNDX(std::string_view PLMText, std::string_view CIFText, double Date,
                              TNdxTexts& Res) {
  (void)CIFText;
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  core::TStringList a, b;
  auto clear = [&] {
    a.Clear();
    b.Clear();
  };
  if (FPositions) {
    Guarded("PSS ERROR", false, [&] { FPositions->ProcPLM(*plm, &a, &b, false, &entries); });
    clear();
  }
  if (FFIO) {
    Guarded("FIO ERROR: ", true, [&] { FFIO->ProcPLM(*plm, &a, &b, false, &entries); });
    clear();
  }
  if (FOrg) {
    Guarded("ORG ERROR", false, [&] { FOrg->ProcPLM(*plm, &a, &b, false, &entries); });
    clear();
  }
  if (FSubGeo) {
    Guarded("SubGEO ERROR", false, [&] { FSubGeo->ProcPLM(*plm, &a, &b, false, &entries); });
    clear();
  }
  if (FDates) Guarded("Date ERROR", false, [&] { FDates->ProcPLM(*plm, &entries, Date); });
  if (FEvents) Guarded("EVRREG ERROR", false, [&] { FEvents->ProcRegions(*plm, entries); });
  WriteNdxLists(*plm, entries, Res);
}

std::string TQAVInfoProc::ProcPLMSMT(std::string_view PLMText) {
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  return WriteSmtItemList(*plm, entries);
}

void TQAVInfoProc::ProcPLMXML(std::string_view SourceText, std::string_view PLMText,
                              std::string_view CIFText, double Date, core::TStringList& Result,
                              int64_t QAVParams) {
  (void)SourceText;
  (void)PLMText;
  (void)CIFText;
  (void)Date;
  (void)QAVParams;
  Result.Clear();
}

}  // namespace facts
