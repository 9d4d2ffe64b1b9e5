// The ZUD modes: one input archive "<base>htm.zip" in, "<base>zud.zip" out,
// with one XML document per input entry that carries, zone by zone, the
// text, the header, the pre-index sections and the raw analysis results;
// the trigram variant carries letter-trigram lines instead of word lines.
//
// The result archive goes to disk before the header archive, each under a
// temporary name renamed into place: a failure at any point leaves the
// headers as they were, and the archive stays unclaimed for the next walk.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "core/str_replace.h"
#include "core/zip_file.h"
#include "index/index_dir.h"
#include "index/text/web_text.h"
#include "pipeline/gostrin.h"
#include "pipeline/internal/archive_io.h"
#include "pipeline/pre_index_format.h"
#include "pipeline/vocs_binding.h"

namespace pipeline {
namespace {

constexpr const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
// Or-ed into the flags that QAV->ProcFile gets when a header line meets the SGNExt condition in
// ZudDocument.
constexpr int64_t kSignatureFlag = 0x200;

std::string X(std::string_view s) { return idx::ReplaceXMLStr(s); }

// Sets field Name: the first line of that name (bytes compared) gets the
// value, else a line is appended; an empty value keeps the line.
void SetField(core::TStringListN& H, const std::string& Name, const std::string& Value) {
  const int i = H.IndexOfName(Name);
  if (i < 0) {
    H.Add(Name + "=" + Value);
  } else {
    H.Put(i, Name + "=" + Value);
  }
}

// The text between the first Open after From and the next Close; npos
// positions give an empty text and false.
bool Between(const std::string& s, size_t from, std::string_view open, std::string_view close,
             std::string& out) {
  // out is written only when both markers are found; on false it keeps its former value, so test
  // the result before using it.
  const size_t b = s.find(open, from);
  if (b == std::string::npos) return false;
  const size_t e = s.find(close, b + open.size());
  if (e == std::string::npos) return false;
  out = s.substr(b + open.size(), e - b - open.size());
  return true;
}

// The main zone's text and header of a stored ZUD document; empty when the
// entry holds no document.
void StoredDocument(const std::string& doc, std::string& text, std::string& hdr) {
  // Both outputs are cleared before doc is read, so doc must not be the same string as either of
  // them; ZudArchive passes a temporary copy.
  text.clear();
  hdr.clear();
  const size_t start = doc.find("<doc id=\"");
  if (start == std::string::npos) return;
  const size_t zone = doc.find("<zone>", start);
  if (zone == std::string::npos) return;
  const size_t end = doc.find("</zone>", zone);
  // The search is held to the first zone, so an item missing there is not picked up from a later
  // one. Without a closing tag the rest of the document counts as the zone.
  const std::string body =
      doc.substr(zone, end == std::string::npos ? std::string::npos : end - zone);
  std::string t, h;
  if (Between(body, 0, "<text>", "</text>", t)) text = core::ReplaceXMLStrBackFast(t);
  if (Between(body, 0, "<hdr>", "</hdr>", h)) {
    hdr = core::ReplaceXMLStrBackFast(h);
    // The item stands on lines of its own: the line ends around it belong
    // to the layout, not to the header.
    while (!hdr.empty() && (hdr.front() == '\n' || hdr.front() == '\r')) hdr.erase(0, 1);
    while (!hdr.empty() && (hdr.back() == '\n' || hdr.back() == '\r')) hdr.pop_back();
  }
}

void PutText(core::TZipFile& z, int32_t i, const std::string& text) {
  const double date = z.GetDateTime(i);
  z.SetUncompressed(i, text);
  z.SetDateTime(i, date);
}

bool IsDir(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a folder gives false; MakeVexnarFolder depends on
  // that.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string TGostrin::GetGUID() { return idx::GetGUID(); }

std::string TGostrin::GetXMLParam(std::string_view Str, std::string_view PrmName) {
  // The key starts with a space so that only a whole name matches: asked for "name", it passes
  // over surname="a" and finds name="b". An absent name gives an empty text, and a value without
  // its closing quote runs to the end of Str.
  const std::string key = " " + std::string(PrmName) + "=\"";
  const size_t p = Str.find(key);
  if (p == std::string_view::npos) return "";
  const size_t b = p + key.size();
  const size_t e = Str.find('"', b);
  return std::string(Str.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

void TGostrin::QAVXML2PreIndexAndHdr(const std::string& QAVXML, core::TStringList& PreSL,
                                     core::TStringList& HdrSL) const {
  // The result is read line by line, not as a tree: a block counts only when its opening marker
  // stands alone on a line, and the inner loops move the same i, so no line is read as part of two
  // blocks. A block that is never closed runs to the last line.
  core::TStringList lines;
  lines.SetText(QAVXML);
  core::TStringListN* hdr = dynamic_cast<core::TStringListN*>(&HdrSL);
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines[i] == "<fields>") {
      for (++i; i < lines.Count() && lines[i] != "</fields>"; ++i) {
        const std::string& line = lines[i];
        const size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? "" : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        if (hdr != nullptr) {
          SetField(*hdr, name, value);
        } else {
          SetHeaderField(HdrSL, name, value);
        }
      }
      continue;
    }
    if (lines[i] != "<entity>") continue;
    for (++i; i < lines.Count() && lines[i] != "</entity>"; ++i) {
      const std::string& line = lines[i];
      const size_t lt = line.find('<');
      // The element name runs from after the bracket to the first space. With no space the last
      // character is dropped as the closing bracket: "<per>" gives from 1, to 4 and the name PER.
      const size_t from = lt == std::string::npos ? 0 : lt + 1;
      size_t to = line.find(' ', from);
      if (to == std::string::npos) to = line.empty() ? 0 : line.size() - 1;
      const std::string element =
          core::AnsiUpperCaseN(to > from ? std::string_view(line).substr(from, to - from) : "");
      const std::string name = GetXMLParam(line, "name");
      int64_t rank = -1;
      if (!core::TryStrToInt64(GetXMLParam(line, "rank"), &rank)) rank = -1;
      int row = -1;
      if (!QAV_Names.Find(element, &row)) continue;
      const std::string& tag = QAV_Values[row];
      const std::string& group = QAV_Values2[row];
      // The upper bound on rank keeps the narrowing cast below exact; -1 stands for a rank that is
      // absent or not a number.
      if (tag.empty() || rank < 0 || rank > INT32_MAX || name.empty()) continue;
      std::string pos = line;
      const size_t open = pos.find("<doc_pos_sent>");
      if (open != std::string::npos) {
        pos = pos.substr(open + 14);
        const size_t close = pos.find("</doc_pos_sent>");
        if (close != std::string::npos) pos.resize(close);
      }
      core::TStringList items;
      items.SetCommaText(pos);
      for (int k = 0; k < items.Count(); ++k) {
        // An item reads p|s|len: "12|3|2" gives p 12, s 3 and len 2, while "12|3" gets len 1. An
        // item such as "12" has no s and is skipped, as is one whose p or s is negative, not a
        // number or outside 32 bits.
        const std::string& item = items[k];
        const size_t bar1 = item.find('|');
        const size_t bar2 = bar1 == std::string::npos ? bar1 : item.find('|', bar1 + 1);
        const auto number = [](std::string_view s, int64_t def) {
          int64_t v = 0;
          return core::TryStrToInt64(core::Trim(s), &v) && v >= INT32_MIN && v <= INT32_MAX ? v
                                                                                            : def;
        };
        const int64_t p = number(std::string_view(item).substr(0, bar1), -1);
        const int64_t s = bar1 == std::string::npos
                              ? -1
                              : number(std::string_view(item).substr(
                                           bar1 + 1, bar2 == std::string::npos ? std::string::npos
                                                                               : bar2 - bar1 - 1),
                                       -1);
        int64_t len = bar2 == std::string::npos ? 1 : number(item.substr(bar2 + 1), 1);
        if (len < 1) len = 1;
        if (p < 0 || s < 0) continue;
        const auto r = static_cast<int32_t>(rank);
        PreSL.Add(PreIndexLine("", tag, name, "", r, static_cast<int32_t>(p),
                               static_cast<int32_t>(len), static_cast<int32_t>(s)));
        if (!group.empty())
          PreSL.Add(PreIndexLine("", group, name, "", r, static_cast<int32_t>(p),
                                 static_cast<int32_t>(len), static_cast<int32_t>(s)));
      }
    }
  }
}

std::string TGostrin::ZudMainZoneText(const std::string& Htm) const {
  // These steps must stay the same as those ZudDocument takes for the main zone: normalise, cut,
  // then recode. Otherwise the texts prepared for the Vexnar folder differ from the text whose
  // index they are merged into. A MaxHTMSize below 1 means no limit, and the limit counts bytes
  // before recoding.
  std::string text = NormalizeText ? NormalizeTextProc(Htm) : Htm;
  if (MaxHTMSize >= 1 && text.size() > static_cast<size_t>(MaxHTMSize))
    text.resize(static_cast<size_t>(MaxHTMSize));
  if (!text.empty() && Decode) text = CharsetSetWin(text);
  return text;
}

void TGostrin::ProcHTM_HDR_2_ZUD(const std::string& InHTM, const std::string& InHDR,
                                 const std::string& FFN, const std::string& HTMZipFN,
                                 core::TDateTime DocDate, core::TStringList& ResSL,
                                 std::string& OutHDR, const std::string& AVexnarFolder,
                                 const std::string& VexnarName) {
  ZudDocument(InHTM, InHDR, FFN, HTMZipFN, DocDate, ResSL, OutHDR, AVexnarFolder,
              VexnarName.empty() ? VexnarWorkName(0, FFN) : VexnarName, false);
}

int32_t TGostrin::ProcHTM_HDR_2_Trigram_ZUD(const std::string& InHTM, const std::string& InHDR,
                                            const std::string& FFN, const std::string& HTMZipFN,
                                            core::TDateTime DocDate, core::TStringList& ResSL,
                                            std::string& OutHDR) {
  ZudDocument(InHTM, InHDR, FFN, HTMZipFN, DocDate, ResSL, OutHDR, "", "", true);
  return 0;
}

bool TGostrin::ZudDocument(const std::string& InHTM, const std::string& InHDR,
                           const std::string& FFN, const std::string& HTMZipFN,
                           core::TDateTime DocDate, core::TStringList& ResSL, std::string& OutHDR,
                           const std::string& VexnarFolder, const std::string& VexnarName,
                           bool Trigram) {
  // OutHDR starts as the incoming header, so a return before the main zone, or a Zones list
  // without one, hands the header back unchanged. ResSL is appended to, not cleared; the caller
  // empties it between documents.
  OutHDR = InHDR;
  const std::string text = NormalizeText ? NormalizeTextProc(InHTM) : InHTM;
  const std::string work_hdr = ExtractHdrFromText ? ExtractHdr(text) : InHDR;
  core::TStringListN H;
  H.SetText(work_hdr);

  std::string id_text = H.GetValueWOSpaceName(DocIdHDRTag);
  // Spaces are dropped, so "12 345" becomes id 12345. -1 marks failure, which means that a field
  // holding -1 is refused like one that is no number.
  std::string digits;
  for (char c : id_text)
    if (c != ' ') digits += c;
  int64_t id = -1;
  if (!core::TryStrToInt64(digits, &id)) id = -1;
  core::TDateTime date = DocDate;
  if (!Trigram && !DocDateTimeHDRTag.empty())
    date = idx::Str2DateTime(H.GetValueWOSpaceName(DocDateTimeHDRTag), DocDate);
  if (id == -1) {
    ResSL.Add(kXmlDecl);
    ResSL.Add("<doc id=\"Error doc_id in HDR by Tag=" + X(DocIdHDRTag) + " Val=" + X(id_text) +
              "\" />");
    return false;
  }
  ResSL.Add(kXmlDecl);
  ResSL.Add("<doc id=\"" + std::to_string(id) + "\">");
  if (!Trigram && (DecodeHdr.Count() > 0 || !TagRules.empty())) {
    try {
      ApplyHeaderRules(H);
    } catch (const std::exception&) {
      // A rule that fails leaves the header as far as it got.
    }
  }
  // Taken after the rules and before any zone runs. H is changed by the main zone and emptied for
  // the others, so field zones and the signature test read from this copy instead.
  core::TStringListN hdr_copy;
  hdr_copy.AddStrings(H);

  int64_t qav_flags = 0;
  if (!Trigram && SGNExtCreate) {
    // One matching line is enough. With an empty SGNExt_HDRName the first line matches whatever it
    // holds, so only an empty header leaves the flag off.
    for (int i = 0; i < hdr_copy.Count(); ++i) {
      if (SGNExt_HDRName.empty() || (core::Trim(hdr_copy.Names(i)) == SGNExt_HDRName &&
                                     core::Trim(hdr_copy.ValueFromIndex(i)) == SGNExt_HDRValue)) {
        qav_flags |= kSignatureFlag;
        break;
      }
    }
  }

  core::TStringList index, shifts, raw;
  core::TIntegerList lii_beg, lii_end;
  // Raw sections are gathered here and written after the index section at the end of the zone. The
  // content is escaped at this point, so the lines go out as they are.
  const auto add_raw = [&](const char* tag, const std::string& content) {
    raw.Add(std::string("<") + tag + ">");
    raw.Add(X(content));
    raw.Add(std::string("</") + tag + ">");
  };
  for (int z = 0; z < Zones.Count(); ++z) {
    // The number stored with a zone is its kind: 0 is the main text, 1 a header field named by
    // ZoneVal1, 2 the text between ZoneVal1 and ZoneVal2. Both value lists share the index of
    // Zones; a zone of another kind writes nothing.
    const int32_t kind = Zones.GetObjectAsInt(z);
    const bool main = kind == 0;
    std::string zt, zone_line;
    if (main) {
      zt = text;
      if (MaxHTMSize >= 1 && zt.size() > static_cast<size_t>(MaxHTMSize))
        zt.resize(static_cast<size_t>(MaxHTMSize));
      // StoredDocument searches for exactly this tag without attributes, so giving the main zone a
      // name would keep it from being found there.
      zone_line = "<zone>";
    } else {
      // The document's fields are gone from H after this, so the header section of a further zone
      // holds only what its own analysis adds and, if configured, the saved header field.
      H.Clear();
      index.Clear();
      shifts.Clear();
      raw.Clear();
      if (kind == 1) {
        zt = hdr_copy.GetValueWOSpaceName(ZoneVal1[z]);
        zone_line = "<zone name=\"" + X(Zones[z]) + "\" pos=\"0\">";
      } else if (kind == 2) {
        const size_t p = text.find(ZoneVal1[z]);
        if (p != std::string::npos) {
          const size_t b = p + ZoneVal1[z].size();
          const size_t e = text.find(ZoneVal2[z], b);
          if (e != std::string::npos) zt = text.substr(b, e - b);
        }
        // pos is the one-based byte offset of the opening marker, not of the text after it: a
        // marker at offset 0 gives 1, and 0 means not found. A marker without its closing partner
        // keeps its position but yields an empty text.
        zone_line = "<zone name=\"" + X(Zones[z]) + "\" pos=\"" +
                    std::to_string(p == std::string::npos ? 0 : p + 1) + "\">";
      } else {
        continue;
      }
    }

    std::string plm, annotation;
    if (!zt.empty()) {
      // Recoding comes before the analyses, so their results refer to the text that is written out
      // below. An empty zone skips them but still gets its sections.
      if (Decode) zt = CharsetSetWin(zt);
      if (MrfDic) {
        char* stats = nullptr;
        const char* result = MrfDic->MorphPChrProc(zt.c_str(), &stats);
        plm = result != nullptr ? result : "";
      }
      if (Trigram) {
        PLM2TrigramPreIndex("", zt, plm, index, shifts, 0);
      } else {
        lii_beg.Clear();
        lii_end.Clear();
        HTMExtractLIIInfo(zt, lii_beg, lii_end);
        const TPartLemmas parts = HyphenPartLemmas(plm);
        PLM2PreIndex("", plm, index, shifts, 0, lii_beg, lii_end, zt, &parts);
      }
      if (PLMCreate && !SaveOnlyPreFile) add_raw("plm_file", plm);
      std::string cif;
      // One call yields both texts, so it runs when any of the three outputs is wanted. It comes
      // before QAV, which takes cif as input and gets an empty one when this step is off or has
      // failed.
      if (!Trigram && (CIFCreate || ALDCreate || FCTCreate) && TDic) {
        std::string ald;
        try {
          // A failure the library reports leaves both texts empty and is
          // said with its code.
          int32_t code = 0;
          if (!TDic->QuorvySLProc2CIFAndALD(plm, "", cif, ald, &code)) {
            cif.clear();
            ald.clear();
            if (code != 0)
              Out() << "Quorvy Error: " << HTMZipFN << "/" << FFN << " (code " << code << ")\n"
                    << std::flush;
          }
        } catch (const std::exception&) {
          cif.clear();
          ald.clear();
          Out() << "Quorvy Error: " << HTMZipFN << "/" << FFN << "\n" << std::flush;
        }
        if (CIFCreate && !SaveOnlyPreFile) add_raw("cif_file", cif);
        CIF2PreIndex("", cif, index, annotation, HTMZipFN + "/" + FFN);
        if (ALDCreate && !SaveOnlyPreFile) add_raw("ald_file", ald);
      }
      if (!Trigram && CreateNEInfo && QAV) {
        std::string xml;
        try {
          int32_t status = 0;
          if (!QAV->ProcFile(zt, plm, cif, date, xml, qav_flags, &status)) {
            xml.clear();
            Out() << "NEInfo Error: " << HTMZipFN << "/" << FFN << " (code " << status << ")\n"
                  << std::flush;
          }
        } catch (const std::exception& e) {
          // Partial output is dropped so that it reaches neither the index nor the header; the
          // document goes on without it.
          xml.clear();
          Out() << "NEInfo Error: " << HTMZipFN << "/" << FFN << " :: " << e.what() << "\n"
                << std::flush;
        }
        QAVXML2PreIndexAndHdr(xml, index, H);
        if (!SaveOnlyPreFile) add_raw("qav_file", xml);
      }
      // ZudArchive prepares only the main texts in the folder, so further zones have nothing to
      // fetch from it.
      if (!Trigram && VexnarCreate && main && !VexnarFolder.empty())
        GetDataFolderVexnar_Ext("", VexnarFolder, VexnarName, index);
    }
    if (main && !Trigram) {
      // Set even when annotation is empty, so that a value from an earlier run does not stay
      // behind.
      if (!QuorvyAnnoHDRTag.empty()) SetField(H, QuorvyAnnoHDRTag, annotation);
      if (SHLCreate && Shngl) {
        const int32_t v = Shngl->ShinglesPChrProc(zt.c_str());
        SetField(H, SHNGL_TagName, v == -1 ? std::string() : std::to_string(v));
      }
      if (MSTCreate && MST)
        StyleFields(zt, plm,
                    [&H](const std::string& n, const std::string& v) { SetField(H, n, v); });
    }
    // Taken before the HDRSaveAsHDRTag field is set: that field holds the whole header, and in the
    // header archive it would become part of the header that the next run copies.
    if (main) OutHDR = H.Text();

    ResSL.Add(zone_line);
    ResSL.Add("<text>" + X(zt) + "</text>");
    ResSL.Add("<hdr>");
    if (!Trigram && !HDRSaveAsHDRTag.empty())
      SetField(H, HDRSaveAsHDRTag, idx::ReplaceJSONStr(work_hdr));
    ResSL.Add(X(H.Text()));
    ResSL.Add("</hdr>");
    ResSL.Add("<shifts>");
    ResSL.AddStrings(shifts);
    ResSL.Add("</shifts>");
    shifts.Clear();
    ResSL.Add("<index>");
    ResSL.Add(X(index.Text()));
    ResSL.Add("</index>");
    index.Clear();
    ResSL.AddStrings(raw);
    raw.Clear();
    ResSL.Add("</zone>");
  }
  ResSL.Add("</doc>");
  return true;
}

std::string TGostrin::MakeVexnarFolder() const {
  const std::string temp = ProgramDir() + "/TEMP";
  // EEXIST is accepted because TEMP is shared between runs, but it does not tell what exists
  // there, so the type is tested next.
  if (::mkdir(temp.c_str(), 0755) != 0 && errno != EEXIST)
    throw core::FileError("Unable to create folder \"" + temp + "\"");
  // A link in its place would put the documents somewhere else.
  if (!IsDir(temp)) throw core::FileError("Not a folder: \"" + temp + "\"");
  const std::string folder = temp + "/" + GetGUID();
  // A folder that exists already is not ours to fill or to empty.
  if (::mkdir(folder.c_str(), 0700) != 0)
    throw core::FileError("Unable to create folder \"" + folder + "\"");
  return folder;
}

void TGostrin::ProcZipFile2ZUD(const std::string& FN) { ZudArchive(FN, false, false); }
void TGostrin::ProcZudZipFile2ZUD(const std::string& FN) { ZudArchive(FN, true, false); }
void TGostrin::ProcZipFile2TrigramZUD(const std::string& FN) { ZudArchive(FN, false, true); }

void TGostrin::ZudArchive(const std::string& FN, bool FromZud, bool Trigram) {
  // The last 7 characters, the length of "htm.zip" and "zud.zip", are cut off: "a1htm.zip" gives
  // base "a1", and from it "a1hdr.zip" and "a1zud.zip".
  if (FN.size() < 7) throw core::Exception("Not an input archive name: " + FN);
  const std::string base = FN.substr(0, FN.size() - 7);
  if (ShowZIPFileName) Out() << TimeStamp() << " " << FN << "\n" << std::flush;

  core::TZipFile input, hdr, result;
  result.CompressionLevel = core::TZipCompressionLevel::clFastest;
  LoadInputArchive(FN, input);
  // In FromZud mode text and header both come out of the stored documents, so the header archive
  // is neither read nor written.
  const bool with_hdr = !FromZud;
  const std::string hdr_path = base + "hdr.zip";
  core::TStringListN hdr_index;
  if (with_hdr && ::access(hdr_path.c_str(), F_OK) == 0) {
    LoadInputArchive(hdr_path, hdr);
    // Each name without its extension carries its entry number as the object, so the number
    // survives the sort that Find needs. Documents and headers are paired by this bare name.
    for (int32_t i = 0; i < hdr.Count(); ++i)
      hdr_index.AddDbl(core::ChangeFileExt(hdr.GetName(i), ""), i);
    hdr_index.SetSorted(true);
  }

  // Reads entry i; an unreadable entry is reported and read as empty,
  // except where the mode lets the failure end the archive.
  const auto read_entry = [&](int32_t i, bool report) {
    // An exception here leaves ZudArchive before either archive is saved, so both files on disk
    // stay as they were.
    if (FromZud || Trigram) return input.GetUncompressed(i);
    try {
      return input.GetUncompressed(i);
    } catch (const std::exception&) {
      if (report)
        Out() << TimeStamp() << " Error unzip htm file: " << FN << "/" << input.GetName(i) << "\n"
              << std::flush;
      return std::string();
    }
  };

  std::string folder;
  if (VexnarCreate && !Trigram) {
    folder = MakeVexnarFolder();
    std::vector<std::string> names, texts;
    // The main texts are prepared and processed as one batch before the first document is built.
    // An unreadable entry still adds a name and an empty text, so that list positions match the
    // entry numbers given to VexnarWorkName later. It is not reported here, since the main loop
    // reads it again and does so.
    for (int32_t i = 0; i < input.Count(); ++i) {
      std::string text = read_entry(i, false), stored_hdr;
      if (FromZud) StoredDocument(std::string(text), text, stored_hdr);
      names.push_back(input.GetName(i));
      texts.push_back(ZudMainZoneText(text));
    }
    PrepareFolderVexnar_Ext(names, texts, folder);
    ProcessFolderVexnar_Ext(folder);
  }

  core::TStringList res;
  int32_t count = 0, without_id = 0;
  for (int32_t i = 0; i < input.Count(); ++i) {
    const std::string name = input.GetName(i);
    const double date = input.GetDateTime(i);
    std::string text = read_entry(i, true), header;
    // K is the entry number in the header archive, or -1 when the document has none; only a K of 0
    // or more can get its header written back.
    int32_t K = -1;
    bool hdr_readable = true;
    int index = -1;
    if (with_hdr && hdr_index.Count() > 0 &&
        hdr_index.Find(core::ChangeFileExt(name, ""), &index)) {
      K = hdr_index.GetObjectAsInt(index);
      try {
        header = hdr.GetUncompressed(K);
      } catch (const std::exception&) {
        header.clear();
        hdr_readable = false;
        Out() << TimeStamp() << " Error unzip hdr file: " << hdr_path << "/" << hdr.GetName(K)
              << "\n"
              << std::flush;
      }
    }
    if (FromZud) StoredDocument(std::string(text), text, header);
    if (ShowHTMFileName)
      Out() << TimeStamp() << " " << name << " [" << SizeText(text.size()) << "] (" << i + 1
            << ")\n"
            << std::flush;
    std::string out_hdr;
    if (!ZudDocument(text, header, name, FN, date, res, out_hdr, folder, VexnarWorkName(i, name),
                     Trigram))
      ++without_id;
    AddFile2Zip(core::ChangeFileExt(name, ".zud"), res.Text(), result, false, date);
    // An unreadable header entry stays as it is on disk: an empty text in
    // its place would lose the document's fields for good.
    if (K >= 0 && !Trigram && hdr_readable) PutText(hdr, K, out_hdr);
    res.Clear();
    ++count;
  }

  // The input is let go before saving. When FN itself ends in "zud.zip", result_path names the
  // same file, so the input has to be fully used up by now.
  input = core::TZipFile();
  if (!folder.empty()) {
    // rmdir removes only an empty folder, hence the files go first. A folder that stays behind
    // does not affect the archives, so the result is ignored.
    DeleteAllFiles(folder + "/*.*");
    (void)::rmdir(folder.c_str());
  }
  const std::string result_path = base + "zud.zip";
  SaveArchive(result, result_path);
  if (with_hdr && SaveHDR) SaveArchive(hdr, hdr_path);
  // Their stand-in documents reach the index builder, which drops them.
  if (without_id > 0)
    Out() << TimeStamp() << " Error: " << FN << " - " << without_id << " of " << count
          << " documents without a document id in header field \"" << DocIdHDRTag << "\"\n";
  Out() << TimeStamp() << " " << FN << " - Zip OK [" << count << " files]\n" << std::flush;
}

}  // namespace pipeline
