// The normal archive mode: one input archive "<base>htm.zip" in, the result
// archives "<base>plm.zip", "<base>pre.zip" and the header archive
// "<base>hdr.zip" beside it.
//
// Every archive goes to disk under a temporary name and is renamed into
// place, and the ones that replace an input or the headers (htm, hdr) go
// last: a crash or a full disk at any point leaves the inputs whole, and
// since the done marker comes after all of them the archive stays unclaimed
// and is processed again from the start.
#include <unistd.h>

#include <cmath>
#include <ostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "core/stream.h"
#include "core/zip_file.h"
#include "pipeline/auto_decode.h"
#include "pipeline/gostrin.h"
#include "pipeline/internal/archive_io.h"
#include "pipeline/internal/entry_deflater.h"
#include "pipeline/lurmex.h"
#include "pipeline/pre_index_format.h"

namespace pipeline {
namespace {

constexpr std::string_view kHdrTag = "$#HDR_TAG#$";
// The bytes the code-page detection reads of a text.
constexpr size_t kCodePageSample = 20000;

bool IsTitleEntry(const std::string& name) { return name.find("_header.") != std::string::npos; }

// A file holding only the end record: the one valid archive without entries.
bool IsEmptyArchive(const std::string& path) {
  core::TMemoryStream ms;
  ms.LoadFromFile(path);
  const std::string& d = ms.Data();
  return d.size() >= 22 && d.compare(0, 4, "PK\x05\x06") == 0;
}

// Replaces the contents of entry i and keeps its date.
void PutText(core::TZipFile& z, int32_t i, const std::string& text) {
  const double date = z.GetDateTime(i);
  z.SetUncompressed(i, text);
  z.SetDateTime(i, date);
}

}  // namespace

void SaveArchive(core::TZipFile& Z, const std::string& path) {
  core::TMemoryStream ms;
  // Room for the whole archive at once (records, names twice, data), so
  // that its bytes are not copied again as it grows.
  size_t size = core::kEndOfCentralDirSize;
  for (const core::TLocalFile& f : Z.Files)
    size += core::kLocalFixedSize + core::kCentralFixedSize + 2 * f.FileName.size() +
            f.CompressedData.size();
  ms.MutableData().reserve(size);
  Z.SaveToStream(ms);
  core::WriteFileAtomic(path, ms.Data());
}

void LoadInputArchive(const std::string& FN, core::TZipFile& Z) {
  Z.LoadFromFile(FN);
  // The reader skips to the first entry it recognises, so bytes that are no
  // archive at all load as an empty one; such an input must fail, never be
  // rewritten as an empty archive.
  if (Z.Count() == 0 && !IsEmptyArchive(FN))
    throw core::CorruptionError("Not a zip archive: " + FN);
}

std::string SizeText(size_t n) {
  if (n <= 1000) return std::to_string(n) + "B";
  const long double v = n <= 1000000 ? n / 1000.0L : n / 1000000.0L;
  return core::FloatToStr(core::RoundTo(v, -1)) + (n <= 1000000 ? "KB" : "MB");
}

std::string ArchiveDamage(const std::string& FN) {
  try {
    core::TZipFile z;
    LoadInputArchive(FN, z);
    for (int32_t i = 0; i < z.Count(); ++i) (void)z.GetUncompressed(i);
    return "";
  } catch (const core::CorruptionError& e) {
    return e.what();
  } catch (const std::exception&) {
    // Unreadable for another reason (gone, no access): not damage.
    return "";
  }
}

bool TGostrin::HeaderArchiveNeeded() const {
  return (NeedExtractTitle && BegHeader == kHdrTag && !ExtractHdrFromText) ||
         !QuorvyAnnoHDRTag.empty() || SGNCreate || MRKCreate || SetDocId == "TRUE" ||
         DecodeHdr.Count() > 0 || !TagRules.empty() || SHLCreate || MSTCreate ||
         !TitleHDRTag.empty() || !DateHDRTag.empty();
}

void TGostrin::ProcZipFile(const std::string& FN) {
  if (FN.size() < 7) throw core::Exception("Not an input archive name: " + FN);
  const std::string base = FN.substr(0, FN.size() - 7);
  int32_t documents = 0, other_code_page = 0;
  if (ShowZIPFileName) Out() << TimeStamp() << " " << FN << "\n" << std::flush;

  core::TZipFile hdr;
  if (HeaderArchiveNeeded()) {
    const std::string hdr_path = base + "hdr.zip";
    if (::access(hdr_path.c_str(), F_OK) == 0) {
      hdr.LoadFromFile(hdr_path);
    } else {
      // A missing header archive used to fail the archive on every walk.
      Out() << "No header archive " << hdr_path << ": headers start empty\n";
    }
  }

  // Header entries by base name, for the markers of the fact library.
  core::TStringListN hdr_names;
  if (MRKCreate) {
    hdr_names.SetSorted(true);
    for (int32_t i = 0; i < hdr.Count(); ++i)
      hdr_names.AddDbl(core::ChangeFileExt(hdr.GetName(i), ""), i);
  }

  core::TZipFile input;
  LoadInputArchive(FN, input);
  if (NormalizeText) {
    for (int32_t i = 0; i < input.Count(); ++i) {
      const std::string text = input.GetUncompressed(i);
      const std::string normal = NormalizeTextProc(text);
      if (normal != text) PutText(input, i, normal);
    }
  }
  if (ExtractHdrFromText) {
    for (int32_t i = 0; i < input.Count(); ++i) {
      const std::string name = input.GetName(i);
      if (IsTitleEntry(name)) continue;
      // A header read from the archive is replaced, never doubled.
      AddFile2Zip(core::ChangeFileExt(name, ".hdr"), ExtractHdr(input.GetUncompressed(i)), hdr,
                  true, input.GetDateTime(i));
    }
  }

  // The working archive: the input itself, or rebuilt with title entries.
  core::TZipFile titled;
  core::TZipFile* work = &input;
  if (NeedExtractTitle) {
    titled.CompressionLevel = core::TZipCompressionLevel::clFastest;
    if (BegHeader == kHdrTag) {
      for (int32_t i = 0; i < hdr.Count(); ++i) {
        const std::string name = hdr.GetName(i);
        if (IsTitleEntry(name)) continue;
        AddFile2Zip(core::ChangeFileExt(name, "_header.htm"), ExtractTitle(hdr.GetUncompressed(i)),
                    titled, false, hdr.GetDateTime(i));
      }
    }
    for (int32_t i = 0; i < input.Count(); ++i) {
      const std::string name = input.GetName(i);
      if (IsTitleEntry(name)) continue;
      const std::string text = input.GetUncompressed(i);
      if (BegHeader != kHdrTag)
        AddFile2Zip(core::ChangeFileExt(name, "_header.htm"), ExtractTitle(text), titled, false,
                    input.GetDateTime(i));
      AddFile2Zip(core::ChangeFileExt(name, ".htm"), text, titled, false, input.GetDateTime(i));
    }
    work = &titled;
  }

  core::TZipFile plm_zip, pre_zip, lm_zip, cif_zip, ald_zip;
  core::TZipFile fact_zips[std::size(kFactArchives)];
  // The result entries are deflated while the next documents are analysed;
  // declared after the archives, so that it stops before they go.
  internal::TEntryDeflater deflater;
  const bool onlySMT =
      SMTCreate &&
      !(DSPCreate || FIOCreate || ORGCreate || SUBGEOCreate || GEOCreate || PSSCreate ||
        DATECreate || FCTCreate || ANLCreate || RFRCreate || CNTCreate || MRKCreate || SGNCreate);
  std::vector<std::string> annotations;
  // The word lines of a document go straight into texts; the thematic and
  // fact lines after them into index_lines.
  std::string index_text, shift_text;
  core::TStringList index_lines;
  core::TIntegerList lii_beg, lii_end;
  TFactTexts facts;
  // The title and date of every document for its header, taken while its
  // text is at hand: the header step inflated every text again for them
  // (0.7% of a copy's instructions on the road's documents).
  const bool doc_fields = !TitleHDRTag.empty() || !DateHDRTag.empty();
  std::vector<TDocFields> known_fields;
  if (doc_fields) known_fields.resize(static_cast<size_t>(work->Count()));
  // Each text is inflated into the room of the one before.
  std::string text;
  for (int32_t k = 0; k < work->Count(); ++k) {
    ++documents;
    const std::string name = work->GetName(k);
    const double date = work->GetDateTime(k);
    work->GetUncompressed(k, nullptr, text);
    // Title entries get no header; the others' fields come from the text as
    // entry k holds it after the analysis.
    const bool wants_fields = doc_fields && !IsTitleEntry(name);
    bool fields_at_end = false;
    // Without conversion a text in another code page gives garbage words;
    // the sample the detection reads is enough to tell.
    if (!Decode && !BuildFromPLMFile) {
      const std::string_view sample = std::string_view(text).substr(0, kCodePageSample);
      if (Charset_Set_Win_Changes(sample)) ++other_code_page;
    }
    if (ShowHTMFileName)
      Out() << TimeStamp() << " " << name << " [" << SizeText(text.size()) << "]\n" << std::flush;
    if (MaxDocSize > 0 && static_cast<int64_t>(text.size()) > MaxDocSize) {
      // Its analysis would take many times its size in memory: it gets the
      // results of an empty document, and the reason is said.
      Out() << "Error: document too big: " << FN << "/" << name << " (" << text.size()
            << " bytes, MaxDocSize " << MaxDocSize << ")\n"
            << std::flush;
      // The entry keeps the text itself.
      if (wants_fields) known_fields[k] = DocFields(text, date);
      text.clear();
    } else if (wants_fields) {
      fields_at_end = true;
    }
    for (std::string& f : facts) f.clear();
    std::string plm, sts, annotation;
    bool keep_plm = false;  // the PLM text goes to its archive once nothing else reads it
    if (!core::TrimView(text).empty()) {
      index_text.clear();
      shift_text.clear();
      index_lines.Clear();
      if (BuildFromPLMFile) {
        plm = text;
      } else if (Decode) {
        // The working archive keeps the converted text: the pipeline's own
        // copy of it is written at the end.
        std::string decoded = CharsetSetWin(text);
        if (decoded != text) {
          text = std::move(decoded);
          PutText(*work, k, text);
        }
      }
      if (!BuildFromPLMFile && PLMCreate && MrfDic) {
        char* stats = nullptr;
        const char* result = MrfDic->MorphPChrProc(text.c_str(), &stats);
        const std::string_view got = result != nullptr ? result : "";
        plm = deflater.Room(got.size());
        plm.assign(got);
        // The sentence table is read only by the lemma converter.
        if (LMCreate && ClDic) sts = stats != nullptr ? stats : "";
        keep_plm = !SaveOnlyPreFile || MSTCreate;
      }
      if (CreatePreFile) {
        lii_beg.Clear();
        lii_end.Clear();
        HTMExtractLIIInfo(text, lii_beg, lii_end);
        PLM2PreIndexTextWithParts("", plm, index_text, shift_text, 0, lii_beg, lii_end, text);
      }
      if (LMCreate && ClDic) {
        // An unbound converter raises and fails the archive; an empty answer
        // only leaves this document without its lemma file.
        std::string lm;
        if (ClDic->ProcFile(plm, sts.empty() ? nullptr : sts.c_str(), lm))
          deflater.Add(lm_zip, core::ChangeFileExt(name, ".lm"), std::move(lm), date);
      }
      std::string cif;
      // Without the binding (only fact kinds switched on) the start said so
      // once, and the facts get an empty thematic result.
      if ((CIFCreate || ALDCreate || FCTCreate) && TDic) {
        std::string ald;
        try {
          // A failure the library reports leaves both texts empty; it is
          // said with its code, so a run that analysed nothing does not
          // look like a good one.
          int32_t code = 0;
          if (!TDic->QuorvySLProc2CIFAndALD(plm, "", cif, ald, &code) && code != 0)
            Out() << "Quorvy Error: " << FN << "/" << name << " (code " << code << ")\n"
                  << std::flush;
        } catch (const std::exception&) {
          cif.clear();
          ald.clear();
          Out() << "Quorvy Error: " << FN << "/" << name << "\n" << std::flush;
        }
        if (CIFCreate && !SaveOnlyPreFile)
          deflater.Add(cif_zip, core::ChangeFileExt(name, ".cif"), cif, date);
        if (CreatePreFile) CIF2PreIndex("", cif, index_lines, annotation, FN + "/" + name);
        if (ALDCreate)
          deflater.Add(ald_zip, core::ChangeFileExt(name, ".ald"), std::move(ald), date);
      }
      if (CreateNEInfo && QAV) {
        try {
          int32_t status = 0;
          const bool done = onlySMT ? QAV->ProcFileOnlySMT(plm, facts[fkSMT], &status)
                                    : QAV->ProcFile(plm, cif, date, facts, &status);
          if (!done)
            Out() << "NEInfo Error: " << FN << "/" << name << " (code " << status << ")\n"
                  << std::flush;
        } catch (const std::exception&) {
          for (std::string& f : facts) f.clear();
          Out() << "NEInfo Error: " << FN << "/" << name << "\n" << std::flush;
        }
        if (CreatePreFile) {
          FactsPreIndex(facts, index_lines);
          int index = -1;
          if (!facts[fkMRK].empty() && MRKCreate &&
              hdr_names.Find(core::ChangeFileExt(name, ""), &index)) {
            const int32_t h = hdr_names.GetObjectAsInt(index);
            PutText(hdr, h, hdr.GetUncompressed(h) + "\r\n" + facts[fkMRK]);
          }
        }
      }
      if (keep_plm) deflater.Add(plm_zip, core::ChangeFileExt(name, ".plm"), std::move(plm), date);
    }
    if (fields_at_end) known_fields[k] = DocFields(text, date);
    if (!QuorvyAnnoHDRTag.empty()) annotations.push_back(annotation);
    if (CreatePreFile) {
      std::string pre = deflater.Room(PreIndexTextSize(shift_text, index_text, index_lines));
      BuildPreIndexText(pre, shift_text, index_text, index_lines);
      deflater.Add(pre_zip, core::ChangeFileExt(name, ".pre"), std::move(pre), date);
      index_text.clear();
      shift_text.clear();
      index_lines.Clear();
    }
    for (size_t a = 0; a < std::size(kFactArchives); ++a) {
      const TFactArchive& fa = kFactArchives[a];
      if (this->*fa.flag && !SaveOnlyPreFile)
        deflater.Add(fact_zips[a], core::ChangeFileExt(name, std::string(".") + fa.ext),
                     facts[fa.kind], date);
    }
  }

  deflater.Finish();
  // Results that replace no input first: in PLM mode "plm.zip" is the input.
  const auto saveFacts = [&](size_t from, size_t to) {
    for (size_t a = from; a < to; ++a)
      if (this->*kFactArchives[a].flag && !SaveOnlyPreFile)
        SaveArchive(fact_zips[a], base + kFactArchives[a].ext + ".zip");
  };
  saveFacts(0, 1);  // smt.zip
  if (PLMCreate && !SaveOnlyPreFile && !BuildFromPLMFile) SaveArchive(plm_zip, base + "plm.zip");
  if (LMCreate) SaveArchive(lm_zip, base + "_lm.zip");
  if (ALDCreate) SaveArchive(ald_zip, base + "ald.zip");
  if (CIFCreate && !SaveOnlyPreFile) SaveArchive(cif_zip, base + "cif.zip");
  saveFacts(1, std::size(kFactArchives));
  if (CreatePreFile) SaveArchive(pre_zip, base + "pre.zip");
  if (doc_fields) DocFieldsToHeaders(hdr, *work, &known_fields);
  if (HeaderPass(hdr, *work, plm_zip, annotations, FN) || doc_fields)
    SaveArchive(hdr, base + "hdr.zip");
  // The user's archive is never written over (a decoded text may have lost
  // what Windows-1251 lacks): the working archive goes to the pipeline's own
  // copy, which the builder and the document views read in its place. In
  // PLM mode there is none (its texts are PLM).
  const std::string work_copy = base + kWorkArchiveSuffix;
  if (!BuildFromPLMFile && (NeedExtractTitle || Decode || NormalizeText))
    SaveArchive(*work, work_copy);
  else if (!BuildFromPLMFile && ::access(work_copy.c_str(), F_OK) == 0)
    ::unlink(work_copy.c_str());  // an earlier run's copy would stand for texts it no longer has
  if (other_code_page > 0)
    Out() << TimeStamp() << " Warning: " << FN << " - " << other_code_page << " of " << documents
          << " documents not in Windows-1251 (AUTO_DECODE=TRUE converts them)\n";
  Out() << TimeStamp() << " " << FN << " - Zip OK [" << documents << " files]\n" << std::flush;
}

}  // namespace pipeline
