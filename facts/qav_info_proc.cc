/*
 * Runs the fact extractors over one parsed text and hands what they find to a writer. The
 * constructor makes the extractors from their vocabulary subfolders, and those left out stay null
 * and are skipped. ProcPLMNDX and ProcPLMXML share RunExtractors, which passes one entry list
 * through the steps in a fixed order, while ProcPLMSMT runs the sentiment step alone. Failures
 * inside an extractor are contained, but failures in parsing the text, reading the thematic terms
 * or writing the result reach the caller.
 */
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
#include "facts/marker.h"
#include "facts/organization.h"
#include "facts/positions.h"
#include "facts/reference.h"
#include "facts/santiment.h"
#include "facts/santiment_asp.h"
#include "facts/sgn_lib_dic.h"
#include "facts/signature.h"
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
  // Nothing is rolled back: entries the step added before it failed stay in the list, and the next
  // step runs as usual.
  try {
    Body();
  } catch (const std::exception& e) {
    if (core::IsConsoleProgram()) std::cout << Line << (WithMessage ? e.what() : "") << std::endl;
  } catch (...) {
    // Such an exception carries no text, so the line is printed alone even when WithMessage is
    // set.
    if (core::IsConsoleProgram()) std::cout << Line << std::endl;
  }
}

// A step whose failure the path passes over without a word.
template <typename Step>
void Silent(Step&& Body) {
  try {
    Body();
  } catch (...) {
  }
}

}  // namespace

TQAVInfoProc::TQAVInfoProc(const std::string& Folder, bool OnlyExisting) {
  // With OnlyExisting a missing subfolder just leaves its extractor null. Without it every
  // constructor runs, and an exception from one of them, the mail parser's apart, ends the
  // construction of the whole processor.
  auto wanted = [&](const char* Sub) {
    return !OnlyExisting || VocFolderExists(VocFile(Folder, Sub));
  };
  // Creation order; a failing constructor frees what was made before it.
  if (wanted("Santiment")) FSantiment = std::make_unique<TSantiment>(VocFile(Folder, "Santiment"));
  if (wanted("SantimentAsp"))
    FSantimentAsp = std::make_unique<TSantimentAsp>(VocFile(Folder, "SantimentAsp"));
  if (wanted("Reference")) FReference = std::make_unique<TReference>(VocFile(Folder, "Reference"));
  if (wanted("Contacts")) FContacts = std::make_unique<TContacts>(VocFile(Folder, "Contacts"));
  if (wanted("DirSpeech")) FDirSpeech = std::make_unique<TDirSpeech>(VocFile(Folder, "DirSpeech"));
  // Unlike the other extractors, this one receives the root folder as well as its own.
  if (wanted("Events"))
    FEvents = std::make_unique<TCalendEvents>(VocFile(Folder, "Events"), Folder);
  if (wanted("Org")) FOrg = std::make_unique<TOrganization>(VocFile(Folder, "Org"));
  if (wanted("FIO")) FFIO = std::make_unique<TFIOSimple>(VocFile(Folder, "FIO"));
  if (wanted("SubGeo")) FSubGeo = std::make_unique<TSubGeo>(VocFile(Folder, "SubGeo"));
  if (wanted("Position")) FPositions = std::make_unique<TPositions>(VocFile(Folder, "Position"));
  if (wanted("Dates")) FDates = std::make_unique<TDates>(VocFile(Folder, "Dates"));
  if (wanted("Facts")) FFacts = std::make_unique<TFacts>(VocFile(Folder, "Facts"));
  if (wanted("Analytics")) FAnalytics = std::make_unique<TAnalytics>(VocFile(Folder, "Analytics"));
  if (wanted("Markers")) FMarker = std::make_unique<TMarker>(VocFile(Folder, "Markers"));
  if (wanted("Signature")) FSignature = std::make_unique<TSignature>(VocFile(Folder, "Signature"));
  // Without a usable mail parser the processor simply has none.
  if (wanted("SGN_EXT")) {
    // A null FSgnLib makes SgnLibTEL2HDREdit return without records, so the rest of the processor
    // works unchanged.
    try {
      FSgnLib = std::make_unique<TSgnLibDic>(VocFile(Folder, "SGN_EXT"), "");
    } catch (...) {
      FSgnLib.reset();
    }
  }
}

// The explicit resets fix the order of release whatever order the members are declared in. It is
// not the reverse of creation, and a reset of an absent extractor does nothing.
TQAVInfoProc::~TQAVInfoProc() {
  FDirSpeech.reset();
  FSgnLib.reset();
  FEvents.reset();
  FOrg.reset();
  FFIO.reset();
  FPositions.reset();
  FSubGeo.reset();
  FSantiment.reset();
  FSantimentAsp.reset();
  FFacts.reset();
  FReference.reset();
  FContacts.reset();
  FAnalytics.reset();
  FMarker.reset();
  FSignature.reset();
  FDates.reset();
}

// Each step is handed the list with the entries of all steps before it, so moving a step changes
// what it is given. Xml changes no extraction; it only decides whether a sentiment failure is
// reported.
void TQAVInfoProc::RunExtractors(const core::TPLMFile& PLM, std::string_view CIFText, double Date,
                                 dictionaries::TTextEntryList& Entries, bool Xml) {
  // Scratch lists for the extractors' side output, which nothing here reads. They are cleared
  // outside Guarded, so the next step starts with empty lists even after a failure.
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
  // The only step that gets the document date.
  if (FDates) Guarded("Date ERROR", false, [&] { FDates->ProcPLM(PLM, &Entries, Date); });
  if (FEvents) Guarded("EVRREG ERROR", false, [&] { FEvents->ProcRegions(PLM, Entries); });
  if (FDirSpeech) {
    Guarded("DSP ERROR", false, [&] { FDirSpeech->ProcPLM(PLM, &a, &b, "", &Entries); });
    clear();
  }
  if (FSantiment) {
    // Both branches make the same call; only the XML path reports a failure.
    if (Xml)
      Guarded("STM ERROR: ", true, [&] { FSantiment->ProcPLM(PLM, &Entries); });
    else
      Silent([&] { FSantiment->ProcPLM(PLM, &Entries); });
  }
  if (FReference) {
    Guarded("RFR ERROR: ", true, [&] { FReference->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  if (FContacts) {
    Guarded("CNT ERROR: ", true, [&] { FContacts->ProcPLM(PLM, &a, &b, false, &Entries); });
    clear();
  }
  // The thematic terms are read for the facts, the rubrics for the aspect
  // sentiment; a failure here is no extractor's and fails the call.
  if (FFacts || FSantimentAsp) CIF2TextEntries(PLM, CIFText, Entries, FSantimentAsp != nullptr);
  // Has to follow CIF2TextEntries, which puts the thematic terms into the list this step works on.
  if (FFacts) {
    Guarded("FACT ERROR: ", true, [&] { FFacts->ProcPLM(PLM, Entries, &a); });
    clear();
  }
  // The aspect sentiment likewise needs the rubrics added above. This step and the three after it
  // use no scratch lists, so there is nothing to clear.
  if (FSantimentAsp) Guarded("STMA ERROR: ", true, [&] { FSantimentAsp->ProcPLM(PLM, Entries); });
  if (FMarker) Guarded("MRK ERROR: ", true, [&] { FMarker->ProcPLM(PLM, &Entries); });
  if (FSignature) Guarded("SGN ERROR: ", true, [&] { FSignature->ProcPLM(PLM, Entries); });
  if (FAnalytics) Guarded("ANL ERROR: ", true, [&] { FAnalytics->ProcPLM(PLM, &Entries); });
}

// The lists are written even when extractors failed, from whatever entries were gathered.
void TQAVInfoProc::ProcPLMNDX(std::string_view PLMText, std::string_view CIFText, double Date,
                              TNdxTexts& Res) {
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  RunExtractors(*plm, CIFText, Date, entries, false);
  WriteNdxLists(*plm, entries, Res);
}

// The list starts empty and no other extractor runs, so the sentiment step cannot lean on entries
// from elsewhere. Without FSantiment, or after a failure, the writer still runs on what the list
// holds.
std::string TQAVInfoProc::ProcPLMSMT(std::string_view PLMText) {
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  if (FSantiment) Silent([&] { FSantiment->ProcPLM(*plm, &entries); });
  return WriteSmtItemList(*plm, entries);
}

// The entry list and the signature records reach the writer separately: the first comes from the
// parsed text, the second from the source text.
void TQAVInfoProc::ProcPLMXML(std::string_view SourceText, std::string_view PLMText,
                              std::string_view CIFText, double Date, core::TStringList& Result,
                              int64_t QAVParams) {
  const auto plm = ParsePLM(PLMText);
  dictionaries::TTextEntryList entries;
  RunExtractors(*plm, CIFText, Date, entries, true);
  // The source text is read only for the e-mail signature records.
  std::vector<std::string> records;
  // Only this one bit counts: 0x201 asks for the records, 0x1FF does not. Without it the records
  // stay empty. The extractors have to run first, because the records are edited against their
  // entries.
  if ((QAVParams & 0x200) != 0) SgnLibTEL2HDREdit(std::string(SourceText), entries, records);
  WriteXmlDocument(*plm, entries, records, Result);
}

// Fills Lines with the mail parser's records and then edits them against the entries. The result
// is 0 on every path, so a caller learns of success only from Lines.
int32_t TQAVInfoProc::SgnLibTEL2HDREdit(const std::string& SourceText,
                                        const dictionaries::TTextEntryList& Entries,
                                        std::vector<std::string>& Lines) {
  Lines.clear();
  if (!FSgnLib) return 0;
  // The two stages are caught separately. If ProcText throws, the assignment does not take place
  // and the editing below runs on an empty list.
  try {
    Lines = FSgnLib->ProcText(SourceText);
  } catch (const std::exception& e) {
    std::cout << "Error SgnLibTEL2HDREdit - 1 " << e.what() << std::endl;
  }
  // An exception here keeps the records, in whatever state the editing left them.
  try {
    EditSignatureRecords(Entries, Lines);
  } catch (const std::exception& e) {
    std::cout << "Error SgnLibTEL2HDREdit - 2 " << e.what() << std::endl;
  }
  return 0;
}

}  // namespace facts
