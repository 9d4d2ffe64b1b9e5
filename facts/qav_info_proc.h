// TQAVInfoProc: the fact processor behind a handle of the fact-extraction
// library. It owns one extractor per vocabulary sub-folder that exists and,
// per call, parses the document's PLM text, runs the extractors in a fixed
// order over one shared text-entry list and writes that list out. The
// extractors' vocabularies are only read while processing, but their work
// arrays are reused, so one processor serves one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facts/ndx_lists.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace dictionaries {
class TTextEntryList;
}

namespace facts {

class TCalendEvents;
class TContacts;
class TDates;
class TDirSpeech;
class TFacts;
class TFIOSimple;
class TMarker;
class TAnalytics;
class TSantiment;
class TSantimentAsp;
class TSgnLibDic;
class TSignature;
class TOrganization;
class TPositions;
class TReference;
class TSubGeo;

class TQAVInfoProc {
 public:
  // Creates the extractor of every sub-folder of Folder (only those that
  // exist when OnlyExisting). A failing extractor constructor frees the
  // ones made so far and propagates.
  TQAVInfoProc(const std::string& Folder, bool OnlyExisting);
  ~TQAVInfoProc();
  TQAVInfoProc(const TQAVInfoProc&) = delete;
  TQAVInfoProc& operator=(const TQAVInfoProc&) = delete;

  void ProcPLMNDX(std::string_view PLMText, std::string_view CIFText, double Date, TNdxTexts& Res);
  std::string ProcPLMSMT(std::string_view PLMText);
  void ProcPLMXML(std::string_view SourceText, std::string_view PLMText, std::string_view CIFText,
                  double Date, core::TStringList& Result, int64_t QAVParams);

  bool HasFIO() const { return FFIO != nullptr; }
  bool HasMailParser() const { return FSgnLib != nullptr; }

  // The mail parser's result lines for SourceText, its signature records
  // extended with the persons and organisations of Entries; nothing
  // without the parser.
  int32_t SgnLibTEL2HDREdit(const std::string& SourceText,
                            const dictionaries::TTextEntryList& Entries,
                            std::vector<std::string>& Lines);

 private:
  // The sixteen steps of both paths over one entry list. Xml: the XML
  // path, which reports a failing sentiment step too.
  void RunExtractors(const core::TPLMFile& PLM, std::string_view CIFText, double Date,
                     dictionaries::TTextEntryList& Entries, bool Xml);

  std::unique_ptr<TDirSpeech> FDirSpeech;
  std::unique_ptr<TReference> FReference;
  std::unique_ptr<TContacts> FContacts;
  std::unique_ptr<TCalendEvents> FEvents;
  std::unique_ptr<TOrganization> FOrg;
  std::unique_ptr<TFIOSimple> FFIO;
  std::unique_ptr<TPositions> FPositions;
  std::unique_ptr<TSubGeo> FSubGeo;
  std::unique_ptr<TDates> FDates;
  std::unique_ptr<TFacts> FFacts;
  std::unique_ptr<TSantiment> FSantiment;
  std::unique_ptr<TSantimentAsp> FSantimentAsp;
  std::unique_ptr<TAnalytics> FAnalytics;
  std::unique_ptr<TMarker> FMarker;
  std::unique_ptr<TSignature> FSignature;
  std::unique_ptr<TSgnLibDic> FSgnLib;
};

}  // namespace facts
