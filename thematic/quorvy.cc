/*
 * Turns a lemmatised text into concepts and themes and writes the results as line lists to streams
 * or files. The constructor loads the configurations and their vocabularies; LoadText builds lemma
 * entries and then concepts, Analyse derives the theme data from both for a position range, and
 * WriteResult picks a writer by mode number. Process and Entry drive that chain from start to end,
 * and it must keep this order because later stages read members filled by earlier ones. Edits and
 * queries bypass the text and go straight to the vocabularies of a named configuration.
 */
#include "thematic/quorvy.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/console.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/istream_adapter.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/typed_list.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/theme_info.h"

namespace thematic {

// The escaped bytes keep the message the same whatever encoding the source is saved in. A hex
// escape swallows the hex digits that follow it, so a plain digit or a letter from a to f placed
// right behind one needs a break in the literal.
const char kConfigLoadError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xF4\xE0\xE9\xEB\xE0 "
    "\xEA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xE8.";
const char kVocsLoadError3[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xE5\xE9 3.";
const char kPlmLoadError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE5 PLM!";
const char kLemEntrysError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEE\xE1\xF0\xE0\xE1\xEE\xF2\xEA\xE5 "
    "\xEB\xE5\xEC\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xF5 \xE2\xF5\xEE\xE4\xEE\xE2!";
const char kConceptsError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEE\xE1\xF0\xE0\xE1\xEE\xF2\xEA\xE5 "
    "\xEA\xEE\xED\xF6\xE5\xEF\xF2\xEE\xE2!";

namespace {

// The longest text entry, in words.
constexpr int32_t kMaxEntryWords = 8;
// Lemmas read inside parentheses before a quotation stops counting as short.
constexpr int32_t kMaxLemInParentheses = 5;

void Say(const char* line) {
  if (core::IsConsoleProgram()) std::cout << line << std::endl;
}

}  // namespace

// Accepts CR, LF and CR LF as line ends, even mixed. "a\r\n\nb" gives "a", "" and "b": the pair
// counts as one break, the lone LF after it as an empty line. A break at the very end adds no
// empty last line, and empty text adds no line.
void SplitLines(std::string_view Text, core::TStringList& Lines) {
  size_t p = 0;
  while (p < Text.size()) {
    size_t e = Text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) {
      Lines.Add(std::string(Text.substr(p)));
      break;
    }
    Lines.Add(std::string(Text.substr(p, e - p)));
    p = e + 1;
    // Steps over the LF of a CR LF pair; without this each such pair would yield an extra empty
    // line. The size check guards a CR that is the last byte.
    if (Text[e] == '\r' && p < Text.size() && Text[p] == '\n') ++p;
  }
}

// Any exception raised while loading is replaced by one of two fixed messages, so a caller can
// tell a configuration failure from a vocabulary failure but does not see the original cause.
TQuorvy::TQuorvy(const std::string& VocsDir, int32_t VocsMode, std::string_view IniFile) {
  // The bound on input size can be set per process for hosts with less
  // memory (bytes, decimal).
  if (const char* bound = std::getenv("VOSTREL_QUORVY_MAX_INPUT")) {
    int64_t n = 0;
    // Text that does not parse, or a negative number, leaves the default bound in place. Zero is
    // accepted and then lets only empty input through Process.
    if (core::TryStrToInt64(bound, &n) && n >= 0) MaxInputBytes = n;
  }
  try {
    FIniParams = std::make_unique<TIniParams>(IniFile);
  } catch (...) {
    throw core::Exception(kConfigLoadError);
  }
  try {
    // Three parallel lists: entry i of each describes one vocabulary, so an Add to one needs an
    // Add to the others. The directory from the argument comes first, ahead of those named in the
    // configurations.
    core::TStringList dirs;
    core::TIntegerList types;
    core::TStringList phrases;
    if (!VocsDir.empty() && std::filesystem::is_directory(VocsDir)) {
      dirs.Add(NormalizeVocsDir(VocsDir));
      types.Add(VocsMode);
      phrases.Add("");
    }
    for (int32_t i = 0; i < FIniParams->Count(); ++i) {
      const TIniParam* p = FIniParams->GetParamByIndex(i);
      // A configuration may lack a vocabulary directory; it then contributes nothing to the lists.
      if (p->VocsDir.empty()) continue;
      dirs.Add(p->VocsDir);
      types.Add(p->VocsType);
      phrases.Add(p->VocsPassPhrase);
    }
    FVocsArr = std::make_unique<TQuorvyVocsArr>(dirs, types, &phrases);
  } catch (...) {
    FIniParams.reset();
    throw core::Exception(kVocsLoadError3);
  }
}

TQuorvy::~TQuorvy() = default;

// Looked up by FConfigName on each call and not cached, so a change of the configuration name
// takes effect at the next load, analysis or write.
TIniParam& TQuorvy::CurrentParam() const { return *FIniParams->GetParamByName(FConfigName); }

TQuorvyVocs* TQuorvy::VocsOf(const TIniParam& p) const {
  return FVocsArr->GetVocs(p.VocsDir, p.VocsType);
}

TQuorvyVocs* TQuorvy::CurrentVocs() const { return VocsOf(CurrentParam()); }

// The edit methods come through here: a null result, for an unknown configuration or one without a
// loaded vocabulary, becomes their -1.
TQuorvyVocs* TQuorvy::EditVocs(std::string_view Config) const {
  TIniParam* p = FIniParams->FindParamByName(Config);
  return p == nullptr ? nullptr : VocsOf(*p);
}

// Drops everything that belongs to the current text and leaves configurations and vocabularies
// loaded, so another text can follow at once.
void TQuorvy::Clear() {
  FPLMFile.reset();
  FLemEntrys.reset();
  FConcepts.reset();
  FThemInfo.reset();
  FLemFreqs.Clear();
}

// Builds the text state in dependency order: the PLM file feeds the lemma entries, those feed the
// concepts, and the concepts are then linked back into the entries. The return for missing
// vocabularies comes before Clear, so in that case an earlier text stays loaded unless the caller
// has cleared it, as Process and Entry do.
bool TQuorvy::LoadText(const core::TStringList& Lines) {
  const TIniParam& param = CurrentParam();
  TQuorvyVocs* vocs = CurrentVocs();
  if (vocs == nullptr) return false;
  vocs->Prepare();
  Clear();
  // The first failing step ends the load and leaves no half-built text.
  try {
    FPLMFile = std::make_unique<core::TPLMFile>(Lines, kMaxLemInParentheses);
  } catch (...) {
    Say(kPlmLoadError);
    Clear();
    return false;
  }
  try {
    FLemEntrys = std::make_unique<TLemEntrys>(*FPLMFile, kMaxEntryWords, param, *vocs);
  } catch (...) {
    Say(kLemEntrysError);
    Clear();
    return false;
  }
  try {
    FConcepts = std::make_unique<TConcepts>(*FLemEntrys, *vocs, param);
  } catch (...) {
    Say(kConceptsError);
    Clear();
    return false;
  }
  try {
    // Linking comes before polysemy resolution, and both change the entries in place. A throw here
    // clears the entries and concepts too, although they were built without error.
    FLemEntrys->LinkConcepts(*FConcepts, param);
    FLemEntrys->ResolvePolysemy(param);
    // Receives the frequencies parallel to the lemmas in FLemFreqs; the loop stores frequency i as
    // the object of lemma i. Checking both counts keeps the index inside the shorter list.
    core::TIntegerList freqs;
    FPLMFile->GetLemFreqInfo(FLemFreqs, freqs);
    for (int32_t i = 0; i < freqs.Count() && i < FLemFreqs.Count(); ++i)
      FLemFreqs.PutObject(i, freqs.Get(i));
    // The PLM file is dropped once the frequencies are taken, since Analyse works from the entries
    // and concepts alone.
    FPLMFile.reset();
  } catch (...) {
    Clear();
    return false;
  }
  return true;
}

// Stands in for LoadText with ready-made parts. Analyse can follow directly, as it needs just
// these two, but FLemFreqs stays empty.
void TQuorvy::TEST_Adopt(std::unique_ptr<TLemEntrys> Entrys, std::unique_ptr<TConcepts> Concepts) {
  Clear();
  FLemEntrys = std::move(Entrys);
  FConcepts = std::move(Concepts);
}

// Returns the code filled in by the TThemInfo constructor, or 1001 when no text is loaded or
// something throws.
int32_t TQuorvy::Analyse(int32_t BegPos, int32_t EndPos) {
  try {
    TQuorvyVocs* vocs = CurrentVocs();
    vocs->Prepare();
    // The old result goes first, so a missing text or a throwing constructor leaves FThemInfo null
    // and the writers cannot show the themes of an earlier run. A nonzero code without a throw
    // still leaves the new object in place.
    FThemInfo.reset();
    if (!FLemEntrys || !FConcepts) return 1001;
    int32_t code = 0;
    FThemInfo = std::make_unique<TThemInfo>(*FLemEntrys, *FConcepts, BegPos, EndPos, CurrentParam(),
                                            *vocs, code);
    return code;
  } catch (...) {
    return 1001;
  }
}

int32_t TQuorvy::ReloadIni() { return FIniParams->Reload(); }

// Modes 1, 2 and 5 are called without the check because their writers test the members they need
// themselves. An unknown mode, or one whose data is absent, leaves List as it was. Flag matters to
// modes 0, 1 and 3 alone, where zero is passed on as true.
void TQuorvy::WriteResult(uint8_t Mode, uint8_t Flag, core::TStringList& List, int32_t BegPos,
                          int32_t EndPos) {
  // Every writer but the lemma-entry listing needs an analysed text.
  const bool analysed = FLemEntrys && FConcepts && FThemInfo;
  switch (Mode) {
    case 0:
      if (analysed) WritePortrait(Flag == 0, List, BegPos, EndPos);
      break;
    case 3:
      if (analysed) WriteHtmlPortrait(Flag == 0, List);
      break;
    case 4:
      if (!analysed) break;
      if (CurrentParam().XMLDataFile)
        WriteAldXml(List, BegPos, EndPos);
      else
        WriteAld(List, BegPos, EndPos);
      break;
    case 7:
      if (analysed) WriteTerms(List);
      break;
    case 8:
      if (analysed) WriteTopicLines(List, BegPos, EndPos);
      break;
    case 1:
      WriteLemEntries(Flag == 0, List, BegPos, EndPos);
      break;
    case 2:
      WriteRelations(List);
      break;
    case 5:
      WriteRubricLog(List);
      break;
    case 6:
      if (analysed) WriteResultXml(List, BegPos, EndPos, CurrentParam().ShowLemInfoInCIF);
      break;
    default:
      break;
  }
}

// Writes one line per concept of each reading: an entry whose two text entries have 2 and 1
// concepts gives three lines. The unnamed bool has no effect.
void TQuorvy::WriteLemEntries(bool, core::TStringList& List, int32_t BegPos, int32_t EndPos) const {
  if (!FLemEntrys) return;
  char buf[512];
  for (const TLemEntry& e : FLemEntrys->FItems) {
    // An entry must lie wholly inside the range; -1 switches off the bound on its side. With 10
    // and 20, an entry from 18 to 22 is left out.
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    for (int32_t j = 0; j < e.TECount; ++j) {
      const TTextEntry& te = e.TextEntries[j];
      for (int32_t k = 0; k < te.ConcCount; ++k) {
        const TSynConcept& c = te.Concepts[k];
        const char* marker = ReadingMarker(e, j, k);
        const std::string head = std::string(marker) + std::to_string(c.Id) + ";" +
                                 std::to_string(te.Id) + "." + std::to_string(e.BegPos) + " " +
                                 std::to_string(e.EndPos);
        // Cut to the 30 bytes of its column so that a long concept name does not shift the text
        // entry behind it.
        const std::string name = c.Name.substr(0, 30);
        const std::string entry = "   " + te.Name;
        std::snprintf(buf, sizeof buf, head[1] == ' ' ? "%-33s %-30s %-30s" : "%-31s %-30s %-30s",
                      head.c_str(), name.c_str(), entry.c_str());
        std::string line = buf;
        // Long entry names are never cut by the buffer.
        if (line.size() + 1 >= sizeof buf) line = head + " " + name + " " + entry;
        // The byte 5 separates the visible columns from the sentence number, which is written one
        // lower than stored: 1 becomes 0. It is appended after the buffer fallback, so a long line
        // keeps it too.
        line += '\x05';
        line += std::to_string(e.Sentence - 1);
        List.Add(line);
      }
    }
  }
}

namespace {

const char kRelationsTitle[] =
    "\xD1\xE2\xFF\xE7\xE8 \xEC\xE5\xE6\xE4\xF3 \xEA\xEE\xED\xF6\xE5\xEF\xF2\xE0\xEC\xE8:";
const char kNodesTitle[] = "\xD2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE5 \xF3\xE7\xEB\xFB";

std::string RelationWord(int32_t kind) {
  switch (kind) {
    case 10:
      return "\xE2\xFB\xF8\xE5";  // above
    case 20:
      return "\xF6\xE5\xEB\xEE\xE5";  // whole
    case 30:
      return "\xED\xE8\xE6\xE5";  // below
    case 40:
      return "\xF7\xE0\xF1\xF2\xFC";  // part
    case 50:
      return "\xE0\xF1\xF6";  // associated
    case 60:
      return "\xE0\xF1\xF6(1)";
    default:
      return "";
  }
}

// Format must hold exactly two %s. When the result would not fit in the buffer, or formatting
// fails, the strings are joined uncut with one blank, giving up the alignment and not the text.
std::string Padded(const char* format, const std::string& a, const std::string& b) {
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) return buf;
  return a + " " + b;
}

}  // namespace

// Writes two sections: the relations of each concept found in the text, then the nodes with their
// related concepts. Items in the concept info are parallel to the concepts, so one index serves
// both.
void TQuorvy::WriteRelations(core::TStringList& List) const {
  if (!FThemInfo || !FConcepts) return;
  const TConcInfo& ci = FThemInfo->FConcInfo;
  List.Add("");
  List.Add(kRelationsTitle);
  for (int32_t i = 0; i < FConcepts->FCount(); ++i) {
    const TTextConcept& c = FConcepts->FItems[static_cast<size_t>(i)];
    if (c.RelKinds.empty() || ci.Items[static_cast<size_t>(i)].Freq < 1) continue;
    List.Add("   T" + std::to_string(c.Id) + "." + c.Name);
    core::TStringList lines;
    // RelIds, RelKinds and RelMarks are parallel. A partner that is not among the concepts of this
    // text is skipped.
    for (size_t r = 0; r < c.RelIds.size(); ++r) {
      const TTextConcept* partner = FConcepts->Find(c.RelIds[r]);
      if (partner == nullptr) continue;
      std::string word = RelationWord(c.RelKinds[r]);
      if (!c.RelMarks[r].empty()) word += "(" + c.RelMarks[r] + ")";
      // Pads short words to eight bytes so the partner names line up; a longer word with its mark
      // is kept whole.
      if (word.size() < 8) word.resize(8, ' ');
      lines.Add("        " + word + " T" + std::to_string(partner->Id) + "." + partner->Name);
    }
    // Sorting a separate list orders the relations of one concept by their text, and so by
    // relation word first, without disturbing the lines already in List.
    lines.Sort();
    List.AddStrings(lines);
    List.Add("");
  }
  List.Add("");
  List.Add(kNodesTitle);
  for (int32_t n = 0; n < FConcepts->FCount(); ++n) {
    const TConcItem& it = ci.Items[static_cast<size_t>(n)];
    if (it.State != 1 || it.Absent || it.Freq < 1) continue;
    List.Add("");
    List.Add("   " + Padded("%-69s %-4s", FConcepts->FItems[static_cast<size_t>(n)].Name,
                            "f=" + std::to_string(it.Freq)));
    for (int32_t id : it.RelIds) {
      // Related ids are concept ids, not positions, so they must be turned into an index before
      // names and frequencies can be read.
      const int32_t k = FConcepts->IndexOf(id);
      if (k < 0) continue;
      List.Add("   " + Padded("%-69s %-4s", "   " + FConcepts->FItems[static_cast<size_t>(k)].Name,
                              "f=" + std::to_string(ci.Items[static_cast<size_t>(k)].Freq)));
    }
  }
}

void TQuorvy::WriteRubricLog(core::TStringList& List) const {
  if (!FThemInfo) return;
  for (const std::string& line : FThemInfo->FRubricators.Log) List.Add(line);
}

// Joins the lines, each ended by LF, into a single write. An empty list returns before the stream
// is touched, so whatever the stream held stays there.
void TQuorvy::WriteList(IStream* Stream, const core::TStringList& List) {
  if (List.Count() == 0) return;
  std::string text;
  for (int i = 0; i < List.Count(); ++i) {
    text += List[i];
    text += '\n';
  }
  core::TIStreamAdapter a(Stream);
  a.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// With an input stream it loads that text first; without one it analyses the text already held
// again, for instance over another range. Returns -30 when the input is too large or does not
// load, -20 when no text is held, otherwise the code from Analyse. No output stream is written
// unless that code is 0.
int32_t TQuorvy::Process(IStream* InputPLM, IStream* OutFile, IStream* Pd1File, IStream* PodFile,
                         IStream* RelFile, IStream* DisFile, IStream* AldFile, int32_t BegPos,
                         int32_t EndPos) {
  if (InputPLM != nullptr) {
    std::string text;
    {
      core::TIStreamAdapter a(InputPLM);
      const int64_t size = a.Size();
      // Reads from the start wherever the caller left the stream, to match the full size just
      // taken.
      a.SetPosition(0);
      if (size < 0 || size > MaxInputBytes) {
        Clear();
        return -30;
      }
      // The size check comes before this allocation, so the bound also limits the memory taken for
      // the text. The second resize cuts off the tail that was not read.
      text.resize(static_cast<size_t>(size));
      // Streams may hand out fewer bytes than asked before their end.
      text.resize(static_cast<size_t>(a.ReadFully(text.data(), size)));
    }
    core::TStringList lines;
    SplitLines(text, lines);
    // Needed although LoadText clears as well: LoadText can return before it does so, and the
    // previous text must not outlive a failed load.
    Clear();
    if (!LoadText(lines)) return -30;
  }
  if (!FLemEntrys) return -20;
  int32_t code = Analyse(BegPos, EndPos);
  if (code != 0) return code;
  // Pairs each stream with its WriteResult mode; the order of the table is the order of writing. A
  // null stream means that the caller does not want that output.
  struct Out {
    IStream* s;
    uint8_t mode;
  } outs[] = {{OutFile, 1}, {Pd1File, 3}, {PodFile, 0}, {RelFile, 2}, {DisFile, 5}, {AldFile, 4}};
  core::TStringList list;
  for (const Out& o : outs) {
    if (o.s == nullptr) continue;
    list.Clear();
    WriteResult(o.mode, 0, list, BegPos, EndPos);
    WriteList(o.s, list);
  }
  return 0;
}

void TQuorvy::WriteCIF(IStream* CIFFile) {
  // Only an analysed text has a result; a failed load or analysis writes
  // nothing.
  if (CIFFile == nullptr || !FLemEntrys || !FThemInfo) return;
  core::TStringList list;
  WriteResult(6, 1, list, 0, -1);
  WriteList(CIFFile, list);
}

// Loads, analyses and saves one text, then clears it, so nothing remains for a later Process
// without input. The results go beside FN, with its extension replaced for each kind of output.
void TQuorvy::Entry(std::string_view Value, const std::string& FN) {
  core::TStringList lines;
  SplitLines(Value, lines);
  Clear();
  LoadText(lines);
  Analyse(0, -1);
  const TIniParam& p = CurrentParam();
  // Unlike WriteList, this writes the file even when the list is empty, so a wanted output exists
  // with no content.
  auto save = [&](uint8_t mode, uint8_t flag, const char* ext) {
    core::TStringList list;
    WriteResult(mode, flag, list, 0, -1);
    std::string text;
    for (int i = 0; i < list.Count(); ++i) text += list[i] + "\n";
    core::WriteFileAtomic(core::ChangeFileExt(FN, ext), text);
  };
  // The old type writes .ald and adds .out and .cif on request; otherwise the full set is written
  // and only .cif is optional.
  if (p.OldType) {
    save(4, 1, ".ald");
    if (p.ShowOut) save(1, 0, ".out");
    if (p.ShowCIF) save(6, 1, ".cif");
  } else {
    if (p.ShowCIF) save(6, 1, ".cif");
    save(1, 0, ".out");
    save(0, 0, ".pod");
    save(3, 0, ".pd1");
    save(5, 0, ".dis");
    save(2, 0, ".rel");
    save(4, 0, ".ald");
  }
  Clear();
}

// ---- Edits and queries.

int32_t TQuorvy::AddConcept(std::string_view Config, int32_t Id, const std::string& Name,
                            const std::string& EngName, const std::string& RelStr, int32_t Domain) {
  TQuorvyVocs* v = EditVocs(Config);
  return v == nullptr ? -1 : v->AddConcept(Id, Name, EngName, RelStr, Domain);
}

int32_t TQuorvy::AddRel(std::string_view Config, int32_t Id, const std::string& RelStr) {
  TQuorvyVocs* v = EditVocs(Config);
  return v == nullptr ? -1 : v->AddRel(Id, RelStr);
}

int32_t TQuorvy::AddTextEntry(std::string_view Config, int32_t Id, int32_t Freq,
                              const std::string& Text, const std::string& ConcIds, bool Ambig) {
  TQuorvyVocs* v = EditVocs(Config);
  return v == nullptr ? -1 : v->AddTextEntry(Id, Freq, Text, ConcIds, Ambig);
}

// Maps the bool of the vocabulary to 0 for success and -1 for failure, the same -1 that an unknown
// configuration gives.
int32_t TQuorvy::SaveVocs(std::string_view Config) {
  TQuorvyVocs* v = EditVocs(Config);
  if (v == nullptr) return -1;
  return v->SaveVocs() ? 0 : -1;
}

// Writes the byte length as four little-endian bytes, then the bytes without a terminator: "abc"
// becomes 03 00 00 00 61 62 63. An empty string is just four zero bytes, so a reader can still
// step to the next field.
void TQuorvy::WriteStr(core::TStream& S, std::string_view Str) {
  const int32_t len = static_cast<int32_t>(Str.size());
  const unsigned char le[4] = {
      static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8),
      static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 24)};
  S.WriteBuffer(le, 4);
  if (len > 0) S.WriteBuffer(Str.data(), len);
}

namespace {

// Little-endian on any host, as the bytes are taken out by shifts and not copied from memory. The
// unsigned copy makes negative values well defined: -1 becomes FF FF FF FF.
void WriteInt(core::TStream& S, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const unsigned char le[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                               static_cast<unsigned char>(u >> 16),
                               static_cast<unsigned char>(u >> 24)};
  S.WriteBuffer(le, 4);
}

// Runs a query writer on the caller's stream from position 0 and answers the
// bytes it wrote, so a reused stream never reports an old record as found.
template <class Fn>
int32_t Query(IStream* Res, Fn&& write) {
  // Without a stream the writer is not run at all, and the answer is the same 0 as for a record
  // not found.
  if (Res == nullptr) return 0;
  core::TIStreamAdapter a(Res);
  a.SetPosition(0);
  write(a);
  const int64_t n = a.Position();
  // The end position equals the bytes written because writing began at 0. The stream is not
  // shortened, so a caller reusing it must read just this many bytes. Larger counts are capped to
  // the return type.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

// A negative Id means lookup by Name. The record is id, domain, then name, English name and
// relations as length-prefixed strings. The returns come before the first write, so a concept that
// is not found yields 0 bytes.
int32_t TQuorvy::GetConcInfo(std::string_view Config, int32_t Id, const std::string& Name,
                             IStream* Res) {
  TQuorvyVocs* v = VocsOf(*FIniParams->GetParamByName(Config));
  return Query(Res, [&](core::TStream& s) {
    if (v == nullptr) return;
    int32_t id = Id < 0 ? v->GetConceptIdByName(Name) : Id;
    std::string name, eng, rel;
    int32_t dom = 0;
    if (id < 0 || !v->GetConceptInfo(id, name, eng, dom, rel)) return;
    WriteInt(s, id);
    WriteInt(s, dom);
    WriteStr(s, name);
    WriteStr(s, eng);
    WriteStr(s, rel);
  });
}

// The record holds the id, the count and three length-prefixed strings; an unknown id writes
// nothing and yields 0.
int32_t TQuorvy::GetTEInfo(std::string_view Config, int32_t Id, IStream* Res) {
  TQuorvyVocs* v = VocsOf(*FIniParams->GetParamByName(Config));
  return Query(Res, [&](core::TStream& s) {
    std::string text, info, words;
    int32_t count = 0;
    if (v == nullptr || !v->GetTextEntryInfo(Id, text, info, words, count)) return;
    WriteInt(s, Id);
    WriteInt(s, count);
    WriteStr(s, text);
    WriteStr(s, info);
    WriteStr(s, words);
  });
}

int32_t TQuorvy::GetConcTreeDown(std::string_view Config, int32_t Id, const std::string& Name,
                                 IStream* Res) {
  TQuorvyVocs* v = VocsOf(*FIniParams->GetParamByName(Config));
  return Query(Res, [&](core::TStream& s) {
    if (v == nullptr) return;
    int32_t id = Id < 0 ? v->GetConceptIdByName(Name) : Id;
    std::string text;
    if (id < 0 || !v->GetConceptTreeDown(id, text)) return;
    WriteStr(s, text);
  });
}

// Code takes precedence and Name is used only when Code is empty. Unlike the other queries it
// writes its record even without a vocabulary: two integers of -1, so the result is 8 bytes and a
// caller must look at the values, not the length.
int32_t TQuorvy::GetRubricId(std::string_view Config, const std::string& Code,
                             const std::string& Name, IStream* Res) {
  TQuorvyVocs* v = VocsOf(*FIniParams->GetParamByName(Config));
  return Query(Res, [&](core::TStream& s) {
    int32_t rr = -1, id = -1;
    if (v != nullptr)
      id = Code.empty() ? v->FindRubricByName(Name, rr) : v->FindRubricByCode(Code, rr);
    WriteInt(s, rr);
    WriteInt(s, id);
  });
}

// Works in one pass over the input, so the ampersands it adds are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c".
std::string TQuorvy::XmlEscape(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control bytes are not allowed in XML 1.0 and would break the
        // readers' one-element-per-line rule; TAB stays.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

}  // namespace thematic
