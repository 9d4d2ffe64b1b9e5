// The first pass of Zud mode: every "...zud.zip" archive of the process
// list is read whole, its entries are cut into documents and zones by their
// markers, and each zone goes through the pre-index and header readers.
#include <sys/statvfs.h>

#include <iostream>

#include "builder/first_index.h"
#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/hash_table.h"
#include "core/str_replace.h"
#include "core/zip_file.h"

namespace builder {
namespace {

constexpr std::string_view kDocBeg = "<doc id=\"";
constexpr std::string_view kDocEnd = "</doc>";
constexpr std::string_view kZoneEnd = "</zone>";
constexpr std::string_view kNoIdDoc = "Error doc_id in HDR";

// The part between the first beg and the next end inside [from, to) of s,
// the end marker lying strictly before to; empty when absent.
std::string_view Part(std::string_view s, size_t from, size_t to, std::string_view beg,
                      std::string_view end, bool keep_markers) {
  const size_t b = s.substr(0, to).find(beg, from);
  if (b == std::string_view::npos) return {};
  const size_t e = s.substr(0, to).find(end, b + beg.size());
  if (e == std::string_view::npos || e + end.size() > to) return {};
  return keep_markers ? s.substr(b, e + end.size() - b)
                      : s.substr(b + beg.size(), e - b - beg.size());
}

int64_t FreeBytes(const std::string& dir) {
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::string NameWithoutExt(const std::string& fn) {
  const size_t slash = fn.find_last_of("/\\");
  const size_t dot = fn.rfind('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash)
             ? fn
             : fn.substr(0, dot);
}

}  // namespace

void TFirstIndex::ProcOneFileFromZud(int64_t doc_id, const std::string& dir, const std::string& fn,
                                     std::string_view zone_text, int32_t zone_ind) {
  const std::string text =
      core::ReplaceXMLStrBackFast(Part(zone_text, 0, zone_text.size(), "<text>", "</text>", false));
  const std::string hdr =
      core::ReplaceXMLStrBackFast(Part(zone_text, 0, zone_text.size(), "<hdr>", "</hdr>", false));
  // The pipeline escapes the names and values of its index lines; the
  // markers carry no entity, so the whole section is undone at once.
  const std::string pre = core::ReplaceXMLStrBackFast(
      Part(zone_text, 0, zone_text.size(), "<shifts>", "</index>", true));
  if (FManualThesItems->HasSettings() && zone_ind == 0 && !hdr.empty()) {
    try {
      FManualThesItems->LoadHdr(hdr);
    } catch (const std::exception&) {
      // A header that cannot be read gives no manual items.
    }
  }
  AddLoadDate(doc_id, zone_ind);
  SetLastDocNamePath(NameWithoutExt(fn), dir);
  try {
    std::string shift_data;
    ProcPreFileStrFast(doc_id, pre, *FManualThesItems, zone_ind, &shift_data, 0);
    SetLastDocTextByZone(shift_data, zone_ind, 3, 0);
  } catch (const std::exception& e) {
    PrintLine("Error ProcPREFileStrFast(DocId = " + std::to_string(doc_id) + "; FN = " + dir + "/" +
              fn + "): " + e.what());
  }
  if (FFeatTypeConf->HdrFeatCnt() >= 1 || FHdrDataField.Count() > 0) {
    core::TStringList lines;
    lines.SetText(hdr);
    std::string dop, fields;
    try {
      ProcHdrFile(doc_id, lines, zone_ind, &dop, &fields);
    } catch (const std::exception& e) {
      PrintLine(std::string("Error ProcHDRFile: ") + e.what());
    }
    if (zone_ind == 0) {
      DopDocIndexData->WriteString(dop);
      SetLastDocTextByZone(fields, 0, 2, 0);
    }
  }
  if (SaveDocTextToDat) {
    try {
      SetLastDocTextByZone(text, zone_ind, 1, 0);
    } catch (const std::exception& e) {
      PrintLine(std::string("Error SetLastDocTextByZone: ") + e.what());
    }
  }
}

int32_t TFirstIndex::ProcZudFile(const std::string& dir, const std::string& fn,
                                 std::string_view data) {
  int32_t result = kDocProcessed;
  size_t at = data.find(kDocBeg);
  while (at != std::string_view::npos) {
    const size_t id_beg = at + kDocBeg.size();
    const size_t end = data.find(kDocEnd, at);
    if (end == std::string_view::npos && data.substr(id_beg).starts_with(kNoIdDoc)) {
      // The pipeline's stand-in for a document whose header held no id.
      ++ZudDocsDropped;
      at = data.find(kDocBeg, id_beg);
      continue;
    }
    if (end == std::string_view::npos)
      throw core::Exception("No \"</doc>\" after \"<doc id=\" in " + dir + "/" + fn);
    const size_t quote = data.substr(0, end).find('"', id_beg);
    int64_t id = -1;
    if (quote == std::string_view::npos || !ParseInt64(data.substr(id_beg, quote - id_beg), &id))
      id = -1;
    if (id < 0) ++ZudDocsDropped;
    if (id >= 0 && !FZudDocIds.insert(id).second) {
      // The first reading of a document stands; a second one would give
      // the iteration two documents of one id.
      LogWriteStr("Repeated doc id " + std::to_string(id) + " in " + dir + "/" + fn, true);
      id = -1;
    }
    if (id >= 0) {
      ++ZudDocsAdded;
      AddDoc(1, id, 1);
      if (FManualThesItems->HasSettings()) FManualThesItems->Clear();
      for (int32_t z = 0; z < ZoneCount(); ++z) {
        const std::string& name = FZoneName[z];
        size_t zb = data.substr(0, end).find("<zone name=\"" + name + "\"", id_beg);
        if (zb == std::string_view::npos && name.empty())
          zb = data.substr(0, end).find("<zone>", id_beg);
        if (zb == std::string_view::npos) continue;
        const size_t ze = data.substr(0, end).find(kZoneEnd, zb);
        if (ze == std::string_view::npos) continue;
        try {
          ProcOneFileFromZud(id, dir, fn, data.substr(zb, ze - zb), z);
        } catch (const std::exception&) {
          result = kDocReported;
          PrintLine("Error proc File:" + dir + "/" + fn + "; zone: " + name);
        }
      }
      GiveBackUnnamedSlot();
    }
    at = data.find(kDocBeg, end + kDocEnd.size());
  }
  return result;
}

void TFirstIndex::FirstProcDirZip() {
  ProcessFile->Begin("FirstIndex");
  LogWriteStr("Run processing file list", true);
  TProcListFile list(ResFileDir, true);
  // The pass starts afresh; the records are marked only once it is saved,
  // so a pass cut short is read again whole.
  BeginPass(false);
  FZudDocIds.clear();
  std::vector<std::pair<int64_t, int16_t>> marks;
  int64_t cnt = 0, cnt2 = 0;
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index)) {
    const bool retry = item.Error < 0 && -static_cast<int32_t>(item.Error) < MaxErrorCount;
    if (item.Error != 0 && !retry) {
      ++cnt;
      continue;
    }
    if (cnt2 == 0)
      LogWriteStr(cnt > 0 ? "Begin from ZUD file number: " + std::to_string(cnt + 1)
                          : std::string("Begin from ZUD first file"),
                  true);
    if (cnt2 > 0 && cnt > 0 && cnt % 10 == 0) {
      LogWriteStr(
          FormatThousands(cnt) + " zip; " + FormatThousands(FTabFeat->Count()) + " unique feats",
          true);
      int64_t sum = 0;
      for (int32_t z = 0; z < ZoneCount(); ++z)
        sum += std::max<int64_t>(0, GetFileSize(ResFile("et1doc_feats.txt.z" + std::to_string(z))));
      const int64_t free = TEST_FreeBytes >= 0 ? TEST_FreeBytes : FreeBytes(ResFileDir);
      if (free > 0 && free < 4 * sum) {
        LogWriteStr("FreeBytes: " + FormatThousands(free) +
                        " MaxNeedFreeBytes: " + FormatThousands(4 * sum),
                    true);
        break;
      }
    }
    if (cnt2 > MaxDocCount && MaxDocCount > 1 && cnt > 0) break;
    if (FTabFeat->Count() > FTabFeat->MaxInMemoryCount()) {
      LogWriteStr(FormatThousands(FTabFeat->Count()) + " unique feats now (" +
                      FormatThousands(FTabFeat->MaxInMemoryCount()) + " max in memory count)",
                  true);
      break;
    }
    if (DocCount() >= kMaxDocCnt) {
      SavePoss(-1);
      SaveDocs();
    }
    const std::string path = list.ReadName(item.DocPlmNamePos, item.DocPlmNameLen);
    core::TZipFile zip;
    try {
      if (!IsFile(path)) throw core::FileError("No such archive");
      zip.LoadFromFile(path, true);
    } catch (const std::exception&) {
      LogWriteStr("Error open ZIP-file: " + path, true);
      // Attempts are counted as in list mode, so an archive that never
      // opens does not keep the build iterating.
      int16_t code = static_cast<int16_t>(item.Error < 0 ? item.Error - 1 : -1);
      if (-static_cast<int32_t>(code) >= MaxErrorCount)
        code = IsFile(path) ? kDocUnpackFailed : kDocFileNotFound;
      marks.emplace_back(index, code);
      ++cnt;
      continue;
    }
    int16_t error = 0;
    for (int32_t i = 0; i < zip.GetCount(); ++i) {
      const core::TLocalFile& entry = zip.Files[static_cast<size_t>(i)];
      try {
        // Entries are refused on their declared size, as archive members
        // of list mode are.
        if (MaxHtmSize > 0 && static_cast<int64_t>(entry.CommonFileHeader.UncompressedSize) >
                                  int64_t{10} * MaxHtmSize)
          throw core::Exception("entry too big");
        const std::string data = zip.GetUncompressed(i);
        error = static_cast<int16_t>(ProcZudFile(path, entry.FileName, data));
      } catch (const std::exception&) {
        LogWriteStr("Error in file in ZIP-file: " + path + "/" + entry.FileName, true);
      }
      ++cnt2;
    }
    if (error == 0) error = kDocProcessed;
    marks.emplace_back(index, error);
    ++cnt;
  }
  SavePoss(-1);
  SaveFeats("");
  SaveDocs();
  ClosePass();
  FTabFeat.reset();
  for (const auto& [i, code] : marks) list.WriteError(i, code);
  ProcessFile->End("FirstIndex");
  DeletePrevTempFileSave(-1);
  if (ZudDocsDropped > 0)
    LogWriteStr("Error: " + FormatThousands(ZudDocsDropped) +
                    " documents without a document id dropped (" + FormatThousands(ZudDocsAdded) +
                    " taken)",
                true);
  LogWriteStr(FormatThousands(cnt) + " end of firstproc", true);
}

}  // namespace builder
