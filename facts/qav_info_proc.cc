#include "facts/qav_info_proc.h"

#include <exception>
#include <iostream>

#include "core/console.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/calend_events.h"
#include "facts/cif_input.h"
#include "facts/contacts.h"
#include "facts/dates.h"
#include "facts/dir_speech.h"
#include "facts/fact_patterns.h"
#include "facts/fio_simple.h"
#include "facts/organization.h"
#include "facts/positions.h"
#include "facts/reference.h"
#include "facts/sub_geo.h"
#include "facts/vocab_files.h"
#include "facts/xml_document.h"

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
  if (wanted("Reference")) FReference = std::make_unique<TReference>(VocFile(Folder, "Reference"));
  if (wanted("Contacts")) FContacts = std::make_unique<TContacts>(VocFile(Folder, "Contacts"));
  if (wanted("DirSpeech")) FDirSpeech = std::make_unique<TDirSpeech>(VocFile(Folder, "DirSpeech"));
  if (wanted("Events"))
    FEvents = std::make_unique<TCalendEvents>(VocFile(Folder, "Events"), Folder);
  if (wanted("Org")) FOrg = std::make_unique<TOrganization>(VocFile(Folder, "Org"));
  if (wanted("FIO")) FFIO = std::make_unique<TFIOSimple>(VocFile(Folder, "FIO"));
  if (wanted("SubGeo")) FSubGeo = std::make_unique<TSubGeo>(VocFile(Folder, "SubGeo"));
  if (wanted("Position")) FPositions = std::make_unique<TPositions>(VocFile(Folder, "Position"));
  if (wanted("Dates")) FDates = std::make_unique<TDates>(VocFile(Folder, "Dates"));
  if (wanted("Facts")) FFacts = std::make_unique<TFacts>(VocFile(Folder, "Facts"));
}

TQAVInfoProc::~TQAVInfoProc() {
  FDirSpeech.reset();
  FEvents.reset();
  FOrg.reset();
  FFIO.reset();
  FPositions.reset();
  FSubGeo.reset();
  FFacts.reset();
  FReference.reset();
  FContacts.reset();
  FDates.reset();
}

void TQAVInfoProc::RunExtractors(const core::TPLMFile& PLM, std::string_view CIFText, double Date,
                                 dictionaries::TTextEntryList& Entries) {
  core::TStringList a, b;
  auto clear = [&] {
    a.Clear();
    b.Clear();
  };
  if (FPositions) {
    Guarded("PSS ERROR", false, [&] { FPositions->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FFIO) {
    Guarded("FIO ERROR: ", true, [&] { FFIO->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FOrg) {
    Guarded("ORG ERROR", false, [&] { FOrg->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FSubGeo) {
    Guarded("SubGEO ERROR", false, [&] { FSubGeo->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FDates) Guarded("Date ERROR", false, [&] { FDates->ProcPLM(PLM, &Entries, Date); });
  if (FEvents) Guarded("EVRREG ERROR", false, [&] { FEvents->ProcRegions(PLM, Entries); });
  if (FDirSpeech) {
    Guarded("DSP ERROR", false, [&] { FDirSpeech->ProcPLM(PLM, &a, &b, "", &Entries); });
    clear();
  }
  if (FReference) {
    Guarded("RFR ERROR: ", true, [&] { FReference->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FContacts) {
    Guarded("CNT ERROR: ", true, [&] { FContacts->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  // The thematic terms are read only for the facts; a failure here is no
  // extractor's and fails the call.
  if (FFacts) CIF2TextEntries(PLM, CIFText, Entries, false);
  if (FFacts) {
    Guarded("FACT ERROR: ", true, [&] { FFacts->ProcPLM(PLM, Entries, &a); });
    clear();
  }
}

void TQAVInfoProc::ProcPLMNDX(std::string_view PLMText, std::string_view CIFText, double Date,
                              TNdxTexts& Res) {
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  RunExtractors(*plm, CIFText, Date, entries);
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
  // The source text serves only the e-mail signature records of flag
  // 0x200, which need the outside mail parser this build does not bind.
  (void)SourceText;
  (void)QAVParams;
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  RunExtractors(*plm, CIFText, Date, entries);
  WriteXmlDocument(*plm, entries, {}, Result);
}

}  // namespace facts
