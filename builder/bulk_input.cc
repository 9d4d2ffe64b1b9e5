// The first pass of bulk mode: every entry of the process list names an LPL
// file of ready-made occurrences of many documents; the documents are known
// only by the ids in those lines, so their tables are written at the end.
#include <filesystem>
#include <fstream>
#include <map>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/run_records_format.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/hash_table.h"
#include "core/stream.h"
#include "index/pack_int.h"
#include "index/records_format.h"

namespace builder {
namespace {

int32_t IntOr(std::string_view s) {
  int32_t v = -1;
  return ParseInt32(s, &v) ? v : -1;
}

}  // namespace

bool TFirstIndex::GetLplStrInfo(std::string_view str, TLplLine* l) {
  size_t at = 0;
  auto field = [&](char sep, std::string* out) {
    const size_t e = str.find(sep, at);
    if (e == std::string_view::npos) return false;
    *out = std::string(str.substr(at, e - at));
    at = e + 1;
    return true;
  };
  if (!field('\t', &l->zone) || !field('\t', &l->doc_id) || !field('\t', &l->ft) ||
      !field('\t', &l->name) || !field('\t', &l->id) || !field('\t', &l->rank) ||
      !field('|', &l->pos) || !field('|', &l->len))
    return false;
  const size_t e = str.find('\t', at);
  l->sent =
      std::string(str.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
  l->ft = core::AnsiUpperCaseN(l->ft);
  l->name = core::AnsiUpperCaseN(l->name);
  return true;
}

void TFirstIndex::AddFileBulk(int32_t, const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) throw core::FileError("Cannot open LPL file \"" + file_name + "\"");
  std::string line;
  TLplLine l;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (core::Trim(line).empty() || !GetLplStrInfo(line, &l)) continue;
    int zone = -1;
    if (!FZoneName.Find(core::AnsiUpperCaseN(l.zone), &zone)) zone = -1;
    int64_t did = -1;
    if (!ParseInt64(l.doc_id, &did) || did < 0) continue;
    // Documents are known by the number, so "007" and "7" are one.
    ++FBulkDocs[did];
    const int32_t tp = FFeatTypeConf->GetFeatTypeId(l.ft);
    if (tp < 0 || zone < 0) continue;
    const int32_t pos = IntOr(l.pos), rank = IntOr(l.rank), sent = IntOr(l.sent),
                  len = IntOr(l.len);
    int64_t id64 = -1;
    if (!ParseInt64(l.id, &id64)) id64 = -1;
    int32_t id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id64)));
    if (id == -1) {
      AddNameFeatPos(l.name, tp, pos, did, sent, zone, len, rank);
    } else {
      id = AddFeatIdAndName(tp, id, l.name);
      AddFeatPos(l.name, tp, id, pos, did, sent, zone, len, rank);
      if (tp == kFtRubr) RubrExpand(l.name, id, pos, did, sent, zone, len, rank);
    }
  }
  if (in.bad()) throw core::FileError("Cannot read LPL file \"" + file_name + "\"");
}

int32_t TFirstIndex::SaveTabDocs() {
  // Every document's stored data is the empty record at offset 0: two
  // empty varints and a zero byte.
  std::string empty;
  idx::PutPackInt(&empty, 0);
  idx::PutPackInt(&empty, 0);
  empty.push_back('\0');
  DocFileStr->WriteString(empty);
  std::string docs, shifts, dop, shift_zones;
  int64_t shift_pos = FDocShifts->Position();
  for (const auto& [id, lines] : FBulkDocs) {
    (void)lines;
    EncodeDoc2(idx::TDoc2{id, 0, static_cast<int64_t>(empty.size()), 0}, &docs);
    for (int32_t z = 0; z < ZoneCount(); ++z) {
      EncodeDocShiftInfo(TDocShiftInfo{id, shift_pos, 1}, &shifts);
      core::PutFixed32(&shift_zones, static_cast<uint32_t>(z));
      shift_pos += 4;
    }
    // The document's block of additional values holds what a document
    // without header gets in list mode: every value absent, rank 99.
    EncodeDocShiftInfo(TDocShiftInfo{id, DopDocIndexData->Position(), 0}, &dop);
    DopDocIndexData->WriteString(AbsentValuesBlock(id));
  }
  FDocShifts->WriteString(shift_zones);
  AppendResFile("et1_dop_doc.dat", dop);
  AppendResFile("et1shift.dat", shifts);
  AppendResFile("et1docs.dat", docs);
  return 0;
}

void TFirstIndex::FirstProcFileListBulk() {
  ProcessFile->Begin("FirstIndex");
  LogWriteStr("Run processing file list", true);
  TProcListFile list(ResFileDir, true);
  // The pass has no resume point: a rerun starts from empty document
  // lists, so no document is written twice.
  for (const char* name : {"et1docs.dat", "et1shift.dat", "et1_dop_doc.dat"}) {
    std::error_code ec;
    std::filesystem::remove(ResFile(name), ec);
  }
  BeginPass(false);
  FBulkDocs.clear();
  LogWriteStr("Begin from first file", true);
  int64_t cnt = 0;
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index)) {
    list.WriteError(index, kDocNotProcessed);
    AddFileBulk(static_cast<int32_t>(cnt), list.ReadName(item.DocPlmNamePos, item.DocPlmNameLen));
    list.WriteError(index, kDocProcessed);
    ++cnt;
  }
  SavePoss(-1);
  SaveFeats("");
  SaveTabDocs();
  CrashPoint("bulk_docs_saved");
  ClosePass();
  FTabFeat.reset();
  FBulkDocs.clear();
  ProcessFile->End("FirstIndex");
  LogWriteStr(FormatThousands(cnt) + " end of firstproc", true);
}

}  // namespace builder
