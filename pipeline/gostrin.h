// TGostrin: the document pipeline object, one per process. It holds every
// setting read at start from the settings list (read once; nothing is read
// again), the library bindings the settings switch on, the zone, fact-kind
// and tag-rule tables and the optional database connection, and runs the
// folder walk that claims archives one at a time through lock and marker
// files, so that several copies of the program can share one folder.
//
// Console lines go to the stream given in TGostrinEnv (standard output in
// the program). Not thread-safe: the program has one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"
#include "pipeline/qav.h"
#include "pipeline/sql_connection.h"
#include "pipeline/sql_template.h"

namespace core {
class TPelgorDic;
class TQuorvyDic;
class TZipFile;
}  // namespace core

namespace pipeline {

class TDraviksDic;
class TLurmex;
class TNUT;
class TStelvinDic;

// What the pipeline object takes from its surroundings besides the settings.
struct TGostrinEnv {
  std::string ProgramDir;       // folder of the program, without a trailing "/"
  std::ostream* Out = nullptr;  // console; standard output when null
  // Makes the database client; the FreeTDS client when empty.
  std::function<std::unique_ptr<TSqlConnection>()> SqlFactory;
  // The mode routine run on each claimed archive; ProcZipFile when empty.
  // Tests use it to fail or to stall a chosen archive.
  std::function<void(const std::string& path)> TEST_ModeRoutine;
};

// One tag rule: the header field it reads, the field it writes, the sorted
// upper-cased keys with their value lists (row i of Values belongs to row i
// of Keys) and the multi flag (numbered result fields).
struct TTagRule {
  std::string Name;
  std::string Result;
  core::TStringList Keys;
  core::TStringList Values;
  bool Multi = true;
};

// Token kinds of a PLM line that give pre-index lines.
enum class TPlmStrType : uint8_t {
  pstLem = 0,  // word, foreign word, alphanumeric
  pstCK = 1,   // number
  pstHashTag = 2,
  pstFolower = 3,
  pstURL = 4,
  pstURLPart = 5,
  pstDomen = 6,
  pstEML = 7,
  pstEMLPart = 8,
};

class TGostrin {
 public:
  // Reads the settings and opens the bindings they ask for. Raises
  // core::Exception on a failure of the start, after printing "Error: "
  // and the message. IniSL may be changed: tag-dictionary paths are
  // rewritten to the folder they were found in.
  TGostrin(core::TStringList& IniSL, TGostrinEnv Env);
  ~TGostrin();
  TGostrin(const TGostrin&) = delete;
  TGostrin& operator=(const TGostrin&) = delete;

  // The main loop over the folder tree Dir.
  void ProcFilePath(const std::string& Dir);
  // Archives the walks failed on (damaged ones set aside among them).
  int32_t FailedArchives() const { return failed_archives_; }
  // Appends the input archives of Dir (and of its subfolders when
  // FindFilesInSubdir) with their modification times as objects.
  void FindZipFiles(const std::string& Dir, core::TStringList& OutFileList) const;
  // Sorts SL by the attached (64-bit) modification times.
  static void SortSLByObjInt(core::TStringList& SL, bool Desc);

  // The normal archive mode on one claimed input archive.
  void ProcZipFile(const std::string& FN);
  // Whether the archive mode reads "<base>hdr.zip" at the start.
  bool HeaderArchiveNeeded() const;
  // The header pass over the header archive of input FN: annotation field,
  // header rules, document ids. True when the header archive is to be
  // written back.
  // Plm is the archive of the documents' PLM texts.
  bool HeaderPass(core::TZipFile& Hdr, const core::TZipFile& Work, const core::TZipFile& Plm,
                  const std::vector<std::string>& Annotations, const std::string& FN);
  // Gives every document of the working archive a header entry in Hdr
  // (named after it with ".hdr") and sets in it the fields TitleHDRTag
  // (DocTitle of its text) and DateHDRTag (ExtractDate of its text, the
  // entry's date by default, as "dd.mm.yyyy hh:nn:ss"), each only when the
  // header holds no value for it: a header supplied with the input wins.
  // Known, when given, holds for every entry k of Work what DocFields gives
  // its text, so that the texts need not be inflated a second time.
  struct TDocFields {
    std::string Title;         // DocTitle of the text
    core::TDateTime Date = 0;  // ExtractDate of the text and the entry's date
  };
  void DocFieldsToHeaders(core::TZipFile& Hdr, const core::TZipFile& Work,
                          const std::vector<TDocFields>* Known = nullptr) const;
  // The fields DocFieldsToHeaders sets for a document's text and entry date
  // (only those whose tags are set).
  TDocFields DocFields(std::string_view Text, core::TDateTime EntryDate) const;
  // Sets field Name in header H: replaces the first line of that name
  // (letter case ignored, blanks counted) or appends one.
  static void SetHeaderField(core::TStringList& H, const std::string& Name,
                             const std::string& Value);

  // Morphology pre-index lines.
  // The text with the blanks before punctuation removed (ten replacements).
  static std::string NormalizeTextProc(std::string_view Txt);
  // Positions of the "<info_lii ...>" and "</info_lii>" tags of InHTM
  // (1-based "<" in ILBeg, ">" in ILEnd); 0 and nothing unless
  // CheckTagInfoLII is on.
  int32_t HTMExtractLIIInfo(std::string_view InHTM, core::TIntegerList& ILBeg,
                            core::TIntegerList& ILEnd) const;
  // Reads one PLM line [BStr, EStr); true when it yields a lemma and a form.
  // Lem, Form, Pos, SentNum carry over from line to line.
  static bool GetPLMInfoFromPChar(const char* BStr, const char* EStr, const std::string& PrevPos,
                                  std::string& Lem, std::string& Form, std::string& Pos,
                                  int32_t& SentNum, bool& IsAbz, TPlmStrType& PlmStrType);
  // The lemmas of the parts of hyphenated words, by upper-case part.
  using TPartLemmas = std::map<std::string, std::vector<std::string>>;
  // Appends the shift lines of the counted words to SRes and the word-level
  // index lines to Res. Htm is the very text the morphology analysed. With
  // Parts, a hyphenated word the dictionary knows as a whole (no part lines
  // follow it) also gets LEM lines of its parts' lemmas (from Parts, else
  // the part itself) and SLF lines of its parts at its own word number, so
  // that a search for a part finds the compound.
  int32_t PLM2PreIndex(const std::string& ZoneName, std::string_view P, core::TStringList& Res,
                       core::TStringList& SRes, int32_t BegPosShift, core::TIntegerList& LiiBeg,
                       core::TIntegerList& LiiEnd, std::string_view Htm,
                       const TPartLemmas* Parts = nullptr) const;
  // The same lines appended to texts, each ended by LF: the archive mode
  // joins them into the pre-index text without a string per line.
  int32_t PLM2PreIndexText(const std::string& ZoneName, std::string_view P, std::string& Res,
                           std::string& SRes, int32_t BegPosShift, core::TIntegerList& LiiBeg,
                           core::TIntegerList& LiiEnd, std::string_view Htm,
                           const TPartLemmas* Parts = nullptr) const;
  // PLM2PreIndexText with the part lemmas HyphenPartLemmas(P) gives, the
  // parts gathered while the lines are read instead of in a pass of their
  // own (the archive mode's form).
  int32_t PLM2PreIndexTextWithParts(const std::string& ZoneName, std::string_view P,
                                    std::string& Res, std::string& SRes, int32_t BegPosShift,
                                    core::TIntegerList& LiiBeg, core::TIntegerList& LiiEnd,
                                    std::string_view Htm) const;
  // The lemmas of the parts of the hyphenated whole words of PLM text Plm,
  // found by the morphology library (one call for all parts); empty without
  // the library or such words. Every mode that writes pre-index texts from
  // the library's PLM text passes them to PLM2PreIndex.
  TPartLemmas HyphenPartLemmas(std::string_view Plm) const;
  // Its second half: the lemmas of Parts (in the order they were found,
  // each a key of Out already) added to Out; nothing without the library
  // or parts.
  void FindPartLemmas(const std::vector<std::string>& Parts, TPartLemmas& Out) const;

  // Entity lines: one index line per occurrence of every element of the
  // entity list (the fact library's "<ndx>" text or its lines) under tag
  // NdxName; NdxTag keeps only the elements of that name, DopNdxName
  // repeats every line under a second tag. The result carries nothing.
  static int32_t NDX2PreIndex(const std::string& ZoneName, const std::string& NdxName,
                              std::string_view Str, core::TStringList& Res,
                              const std::string& NdxTag = "", const std::string& DopNdxName = "");
  static int32_t NDX2PreIndex(const std::string& ZoneName, const std::string& NdxName,
                              const core::TStringList& SL, core::TStringList& Res,
                              const std::string& NdxTag = "", const std::string& DopNdxName = "");
  // One document-wide "HDR*<name>" line per header field with a name; the
  // number of header lines read.
  static int32_t HDR2PreIndex(const std::string& ZoneName, const core::TStringList& SL,
                              core::TStringList& Res);

  // Thematic lines: TERM, TERMTREE, TERMTREELOW, THEME_MAIN, THEME_LOCAL,
  // KEYWORD, TEXTENTRY, RUBRCONJ and RUBR from the thematic result (CIF)
  // text or its lines, appended to Res; QuorvyAnno receives the escaped
  // annotation. A reading error ends the reading: the lines written so far
  // stay, and "Quorvy Error: " with Where and the message is printed. The
  // result is 0.
  int32_t CIF2PreIndex(const std::string& ZoneName, std::string_view Str, core::TStringList& Res,
                       std::string& QuorvyAnno, const std::string& Where = "") const;
  int32_t CIF2PreIndex(const std::string& ZoneName, const core::TStringList& SL,
                       core::TStringList& Res, std::string& QuorvyAnno,
                       const std::string& Where = "") const;
  // Both forms over the list's lines.
  int32_t CifLinesToPreIndex(const std::string& ZoneName, const std::vector<std::string_view>& SL,
                             core::TStringList& Res, std::string& QuorvyAnno,
                             const std::string& Where) const;

  // The entity lines of one document's fifteen fact results.
  static void FactsPreIndex(const TFactTexts& Facts, core::TStringList& Res);

  // Header fields (one header text per document: name=value lines).
  static std::string ExtractHdr(std::string_view Str);
  std::string ExtractTitle(std::string_view InStr) const;
  // The title of a document for its header: ExtractTitle when ordinary
  // markers are set, else an HTML page's <title> or first heading, else a
  // plain text's first line with a letter or digit; markup removed,
  // character references decoded, blanks folded, at most 250 bytes.
  std::string DocTitle(std::string_view Text) const;
  core::TDateTime ExtractDate(core::TDateTime InDT, std::string_view StrData) const;
  static int32_t LoadTagHdrDic(const std::string& DicFile, core::TStringList& SLName,
                               core::TStringList& SLVal);
  static void AddTagHdr(const std::string& HdrTagValue, const std::string& ResHdrTag,
                        const core::TStringList& KeyListSorted, const core::TStringList& ValueList,
                        core::TStringList& ResHdrSL, bool Multi);
  // Whether header line T is a line of field N.
  static bool IsFieldLine(std::string_view T, std::string_view N);
  // Field conversion (AUTO_DECODE_HDR) and the tag rules on one header.
  void ApplyHeaderRules(core::TStringList& H) const;
  // Only the field conversion.
  void DecodeHeaderFields(core::TStringList& H) const;
  // Hands each name=value line (with a name) of the text-style result of
  // Text and its PLM text to Set; false, after the warning, when the
  // library answers nothing.
  bool StyleFields(const std::string& Text, const std::string& Plm,
                   const std::function<void(const std::string&, const std::string&)>& Set) const;
  static std::string AnsiUpperCase(std::string_view S);
  static int32_t AddFile2Zip(const std::string& InFN, const std::string& Value, core::TZipFile& Z,
                             bool FindIs, core::TDateTime FDT);
  static void FindAllDirMaskFiles(const std::string& Mask, core::TStringList& SL);
  static void SaveStrToFile(std::string_view Data, const std::string& FN);

  // ZUD mode: "<base>zud.zip" with one XML document per input entry.
  void ProcZipFile2ZUD(const std::string& FN);
  // The same over an archive whose entries are ZUD documents already.
  void ProcZudZipFile2ZUD(const std::string& FN);
  // Trigram ZUD mode: the same archive with letter-trigram lines.
  void ProcZipFile2TrigramZUD(const std::string& FN);
  // A new random GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  static std::string GetGUID();
  // Appends the lines of one ZUD document to ResSL; OutHDR receives the
  // header text to store back. VexnarName is the entry's work name in the
  // extractor's folder AVexnarFolder (both empty without the extractor).
  void ProcHTM_HDR_2_ZUD(const std::string& InHTM, const std::string& InHDR, const std::string& FFN,
                         const std::string& HTMZipFN, core::TDateTime DocDate,
                         core::TStringList& ResSL, std::string& OutHDR,
                         const std::string& AVexnarFolder, const std::string& VexnarName = "");
  // The trigram variant: morphology and TRGM lines only.
  int32_t ProcHTM_HDR_2_Trigram_ZUD(const std::string& InHTM, const std::string& InHDR,
                                    const std::string& FFN, const std::string& HTMZipFN,
                                    core::TDateTime DocDate, core::TStringList& ResSL,
                                    std::string& OutHDR);
  // TRGM lines of one PLM text into Res, their shifts lines into SRes.
  int32_t PLM2TrigramPreIndex(const std::string& ZoneName, std::string_view InHtm,
                              std::string_view APlm, core::TStringList& Res,
                              core::TStringList& SRes, int32_t BegPosShift) const;
  // Entity lines and header fields of a fact-extraction XML text.
  void QAVXML2PreIndexAndHdr(const std::string& QAVXML, core::TStringList& PreSL,
                             core::TStringList& HdrSL) const;
  static std::string GetXMLParam(std::string_view Str, std::string_view PrmName);

  // The outside named-entity extractor. The work name of input entry
  // Index: the index and a sanitised base of its name, unique within the
  // archive and safe as a file name.
  static std::string VexnarWorkName(int32_t Index, const std::string& EntryName);
  // The text the main zone of a ZUD document analyses, from the entry text.
  std::string ZudMainZoneText(const std::string& Htm) const;
  // Writes the ".txt", ".plm" and ".nut" files of every document (Texts[i]
  // the main-zone text of entry i, Names[i] its entry name) into Folder.
  void PrepareFolderVexnar_Ext(const std::vector<std::string>& Names,
                               const std::vector<std::string>& Texts, const std::string& Folder);
  // Runs the extractor over Folder and waits for it; raises when it cannot
  // start, exits non-zero or is killed.
  void ProcessFolderVexnar_Ext(const std::string& Folder);
  // Adds the extractor's entity lines of the document with work name
  // WorkName to APreSL.
  void GetDataFolderVexnar_Ext(const std::string& ZoneName, const std::string& Folder,
                               const std::string& WorkName, core::TStringList& APreSL) const;
  // Deletes every file matching the mask ("*.*": every file); the number
  // of delete attempts.
  static int32_t DeleteAllFiles(const std::string& Dir);
  // The extractor program's path.
  std::string VexnarProgram() const;

  // Loose files: documents lying in a folder, each with its header in a
  // sibling ".hdr" file and its results in sibling files.
  // The files named by the lines of ListFile (none when it is missing).
  void ProcFileList(const std::string& ListFile);
  // Every file of SL; an error of one file is reported and the next follows.
  void ProcFileListSL(const core::TStringList& SL);
  // The files FileMask matches in its folder (no subfolders; Recurs is
  // not used).
  void ProcFileMask(const std::string& FileMask, bool Recurs);
  // One document file: header, title, analyses, header fields.
  void ProcOneFile(const std::string& FN);
  // The analyses of text Htm with their sibling files of FN; OutPLM gets
  // the PLM text, OutHtm (when given) the text the analyses saw.
  void ProcMTQavFile(const std::string& FN, const std::string& Htm, core::TStringList* HdrSL,
                     core::TDateTime DocDate, std::string& OutPLM, std::string* OutHtm = nullptr);
  // A file's modification time; 0 when it cannot be read.
  static core::TDateTime GetFileDateTime(const std::string& FileName);

  // Settings read at start (names as the settings call them).
  std::string BegDate, EndDate, BegHeader, EndHeader, QuorvyAnnoHDRTag;
  bool FindFilesInSubdir = false, CheckTagInfoLII = false, PLMCreate = false, CIFCreate = false,
       SMTCreate = false, DSPCreate = false, FIOCreate = false, ORGCreate = false,
       SUBGEOCreate = false, GEOCreate = false, LMCreate = false, ALDCreate = false,
       PSSCreate = false, STSCreate = false, DATECreate = false, CreateNEInfo = false;
  bool CreateZUDFile = false, SHLCreate = false, MSTCreate = false, OUTCreate = false,
       PODCreate = false, PD1Create = false, RELCreate = false, DISCreate = false,
       FCTCreate = false, ANLCreate = false, RFRCreate = false, CNTCreate = false,
       MRKCreate = false, SGNCreate = false, SGNExtCreate = false, NUTCreate = false,
       VexnarCreate = false, CreateTrigram = false;
  bool NeedExtractTitle = false, ExtractHdrFromText = false, BuildFromPLMFile = false;
  std::string SetHTTPDocId, SetDocId, SHNGL_TagName, SGNExt_HDRName, SGNExt_HDRValue;
  std::string SetDocIdReq, ClassId;
  bool Decode = false;
  // The pipeline's own copy of the working archive (decoded, normalised or
  // with title entries): base + this suffix, beside the input, which stays
  // as the user gave it.
  static constexpr const char* kWorkArchiveSuffix = "win.zip";
  static constexpr int64_t kDefaultMaxDocSize = 8 << 20;
  core::TStringList DecodeHdr;
  bool NormalizeText = false, CreatePreFile = false, WithCalcRank = true;
  bool SaveOnlyPreFile = false, ShowHTMFileName = false, ShowZIPFileName = true, SaveHDR = true;
  std::vector<TTagRule> TagRules;
  std::string DocIdHDRTag, DocDateTimeHDRTag, HDRSaveAsHDRTag;
  std::string TitleHDRTag, DateHDRTag;  // header fields that receive title and date
  core::TStringListN Zones, ZoneVal1, ZoneVal2;
  core::TStringListN QAV_Names, QAV_Values, QAV_Values2;
  int32_t MaxHTMSize = -1;
  // MaxDocSize: the largest document text (bytes) the archive mode analyses;
  // a larger one is refused with an error line. Morphology and pre-index
  // take about 85 times a text's size at their peak (measured on sample
  // text: 4 MiB -> 391 MB, 16 MiB -> 1.4 GB; its PLM text alone is 17
  // times), so the default keeps one document under about 700 MB. 0: no
  // limit.
  int64_t MaxDocSize = kDefaultMaxDocSize;

  // Bindings and the database (present when the settings ask for them).
  std::unique_ptr<core::TPelgorDic> MrfDic;
  std::unique_ptr<core::TQuorvyDic> TDic;
  std::unique_ptr<TQAV> QAV;
  std::unique_ptr<TDraviksDic> Shngl;
  std::unique_ptr<TStelvinDic> MST;
  std::unique_ptr<TLurmex> ClDic;
  std::unique_ptr<TNUT> NUT, Vexnar_NUT;
  std::unique_ptr<TSqlConnection> SQLConn;
  std::optional<TSqlTemplate> SQLReqTemplate;

  // Code-page conversion of texts (AUTO_DECODE) and of the header values
  // named in AUTO_DECODE_HDR: Charset_Set_Win.
  std::function<std::string(const std::string&)> CharsetSetWin;

  std::ostream& Out() const { return *out_; }
  const std::string& ProgramDir() const { return env_.ProgramDir; }

 private:
  void ReadSettings(core::TStringList& IniSL);
  void ReadZones(const core::TStringList& IniSL);
  void ReadTagRules(core::TStringList& IniSL);
  void AddFactKinds();
  void OpenDatabase(const core::TStringList& IniSL);
  void CreateBindings(const core::TStringList& IniSL);
  void RunModeRoutine(const std::string& path);
  void ZudArchive(const std::string& FN, bool FromZud, bool Trigram);
  // False when the header gave no document id (an error document is written).
  bool ZudDocument(const std::string& InHTM, const std::string& InHDR, const std::string& FFN,
                   const std::string& HTMZipFN, core::TDateTime DocDate, core::TStringList& ResSL,
                   std::string& OutHDR, const std::string& VexnarFolder,
                   const std::string& VexnarName, bool Trigram);
  std::string MakeVexnarFolder() const;

  TGostrinEnv env_;
  std::ostream* out_;
  int32_t failed_archives_ = 0;
};

// Local time as every console line of the pipeline stamps it
// ("yyyy-mm-dd hh:nn:ss.zzz").
std::string TimeStamp();
// The size of a text as the per-document console line shows it: 1000B,
// 1.5KB, 2MB.
std::string SizeText(size_t n);

// The settings lines as they may be shown: the value of every key whose
// name holds PASS, PWD or SECRET (any letter case) is left out.
std::string SettingsForDisplay(const core::TStringList& IniSL);
// A URL with its user part ("user:password@") masked as "***@".
std::string MaskUrlUser(std::string_view url);

}  // namespace pipeline
