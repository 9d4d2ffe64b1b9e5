// The last phase of an archive: the header texts of its documents get the
// thematic annotation, the header rules and their ids from the database.
#include <ostream>
#include <string>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/file_util.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/markup_text.h"
#include "pipeline/vocs_binding.h"

namespace pipeline {
namespace {

// The mark may stand anywhere in the name. The loops over entries skip such names, so no fields
// are set for them.
bool IsTitleEntry(const std::string& name) { return name.find("_header.") != std::string::npos; }

// Gives the key that ties a document to its header and PLM entries: 12.htm, 12.hdr and 12.plm all
// meet under 12.
std::string BaseName(const std::string& entry) { return core::ChangeFileExt(entry, ""); }

core::TStringList HeaderLines(const core::TZipFile& z, int32_t i) {
  core::TStringList h;
  h.SetText(z.GetUncompressed(i));
  return h;
}

void StoreHeader(core::TZipFile& z, int32_t i, const core::TStringList& h) {
  // Read before the contents are replaced, so the entry keeps its date whatever the replacement
  // does to it.
  const double date = z.GetDateTime(i);
  z.SetUncompressed(i, h.Text());  // lines ended by a line feed
  z.SetDateTime(i, date);
}

}  // namespace

// Replaces the first line whose name matches without regard to case, or appends a line when none
// does. Value goes in as it is, so a caller with free text must take out line breaks first.
void TGostrin::SetHeaderField(core::TStringList& H, const std::string& Name,
                              const std::string& Value) {
  const std::string up = AnsiUpperCase(Name);
  for (int i = 0; i < H.Count(); ++i) {
    const std::string& line = H[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && AnsiUpperCase(std::string_view(line).substr(0, eq)) == up) {
      H.Put(i, Name + "=" + Value);
      return;
    }
  }
  H.Add(Name + "=" + Value);
}

// Passes each name and value the library returns to Set, in the order of its lines. False means
// that the library is absent or gave no result, and Set was then not called.
bool TGostrin::StyleFields(
    const std::string& Text, const std::string& Plm,
    const std::function<void(const std::string&, const std::string&)>& Set) const {
  std::string lines;
  if (!MST || !MST->StelvinPChrProc(Text.c_str(), Plm.c_str(), lines)) {
    Out() << "Warning: Stelvin result is null\n" << std::flush;
    return false;
  }
  core::TStringList fields;
  fields.SetText(lines);
  for (int f = 0; f < fields.Count(); ++f) {
    const std::string& line = fields[f];
    const size_t eq = line.find('=');
    // The library's names reach the header as written, blanks kept.
    if (eq == std::string::npos || eq == 0) continue;
    // Only the first equals sign divides the line: a=b=c gives the name a and the value b=c.
    Set(line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

// Works out only the fields whose tag is configured; the others keep their defaults, and the
// caller tests the same tags before using them.
TGostrin::TDocFields TGostrin::DocFields(std::string_view Text, core::TDateTime EntryDate) const {
  TDocFields f;
  if (!TitleHDRTag.empty()) f.Title = DocTitle(Text);
  if (!DateHDRTag.empty()) f.Date = ExtractDate(EntryDate, Text);
  return f;
}

// Fills in the title and date only where a header has none, so values already there win. Known is
// indexed by entry position in Work, skipped title entries included; documents past its end are
// read and analysed here.
void TGostrin::DocFieldsToHeaders(core::TZipFile& Hdr, const core::TZipFile& Work,
                                  const std::vector<TDocFields>* Known) const {
  core::TStringListN hdr_names;
  hdr_names.SetSorted(true);
  for (int32_t i = 0; i < Hdr.Count(); ++i) hdr_names.AddDbl(BaseName(Hdr.GetName(i)), i);
  // The value of field name in h, empty when h has no such line.
  const auto value = [](const core::TStringList& h, const std::string& name) {
    const std::string up = AnsiUpperCase(name);
    for (int i = 0; i < h.Count(); ++i) {
      const size_t eq = h[i].find('=');
      if (eq != std::string::npos && AnsiUpperCase(core::Trim(h[i].substr(0, eq))) == up)
        return core::Trim(h[i].substr(eq + 1));
    }
    return std::string();
  };
  for (int32_t k = 0; k < Work.Count(); ++k) {
    const std::string name = Work.GetName(k);
    if (IsTitleEntry(name)) continue;
    int index = -1;
    // -1 means that the document has no header yet: h then starts empty and a new entry is added
    // below.
    int32_t i = hdr_names.Find(BaseName(name), &index) ? hdr_names.GetObjectAsInt(index) : -1;
    core::TStringList h;
    if (i >= 0) h = HeaderLines(Hdr, i);
    const TDocFields fields = Known != nullptr && static_cast<size_t>(k) < Known->size()
                                  ? (*Known)[k]
                                  : DocFields(Work.GetUncompressed(k), Work.GetDateTime(k));
    // A line break inside a value would start a field of its own.
    const auto one_line = [](std::string v) {
      for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
      return v;
    };
    // The value is trimmed before the test, so a line holding only blanks after the equals sign
    // counts as missing.
    if (!TitleHDRTag.empty() && value(h, TitleHDRTag).empty())
      SetHeaderField(h, TitleHDRTag, one_line(fields.Title));
    // In this format mm is the month and nn the minutes: 5 March 2024, 14:07:09 becomes 05.03.2024
    // 14:07:09.
    if (!DateHDRTag.empty() && value(h, DateHDRTag).empty())
      SetHeaderField(h, DateHDRTag, core::FormatDateTime("dd.mm.yyyy hh:nn:ss", fields.Date));
    if (i < 0) {
      i = AddFile2Zip(core::ChangeFileExt(name, ".hdr"), h.Text(), Hdr, false, Work.GetDateTime(k));
      // Keeps the index in step with the archive, so a later document with the same base name
      // finds this header instead of adding a second one.
      hdr_names.AddDbl(BaseName(name), i);
    } else {
      StoreHeader(Hdr, i, h);
    }
  }
}

// Runs two independent loops, the first for annotation, rules, shingles and Stelvin fields, the
// second for ids. The result tells whether a header option is switched on, not whether a header
// changed.
bool TGostrin::HeaderPass(core::TZipFile& Hdr, const core::TZipFile& Work,
                          const core::TZipFile& Plm, const std::vector<std::string>& Annotations,
                          const std::string& FN) {
  const bool annotate = !QuorvyAnnoHDRTag.empty();
  if (DecodeHdr.Count() > 0 || !TagRules.empty() || SHLCreate || MSTCreate || annotate) {
    // Documents by base name, first entry of a name wins.
    core::TStringListN work_names, plm_names;
    work_names.SetSorted(true);
    plm_names.SetSorted(true);
    for (int32_t i = 0; i < Work.Count(); ++i) work_names.AddDbl(BaseName(Work.GetName(i)), i);
    for (int32_t i = 0; i < Plm.Count(); ++i) plm_names.AddDbl(BaseName(Plm.GetName(i)), i);
    const auto find = [](const core::TStringListN& names, const std::string& base) {
      int index = -1;
      return names.Find(base, &index) ? names.GetObjectAsInt(index) : -1;
    };
    if (annotate) Out() << "Write Quorvy annotation\n";
    if (ShowHTMFileName && DecodeHdr.Count() > 0) Out() << "Decoding HDR-fields\n";
    if (ShowHTMFileName && SHLCreate) Out() << "Shingle add HDR-field\n";
    if (ShowHTMFileName && MSTCreate) Out() << "Stelvin add HDR-field\n";
    for (int32_t i = 0; i < Hdr.Count(); ++i) {
      const std::string name = Hdr.GetName(i);
      if (IsTitleEntry(name)) continue;
      core::TStringList h = HeaderLines(Hdr, i);
      const int32_t doc = find(work_names, BaseName(name));
      if (annotate) {
        // A header without a document or an annotation still gets the field, with an empty value,
        // which also replaces an older one.
        SetHeaderField(h, QuorvyAnnoHDRTag,
                       doc >= 0 && doc < static_cast<int32_t>(Annotations.size())
                           ? Annotations[static_cast<size_t>(doc)]
                           : std::string());
      }
      // Comes after the annotation and before the shingle and Stelvin fields, so the rules receive
      // a header with the first but without the values computed below.
      ApplyHeaderRules(h);
      if (SHLCreate && !BuildFromPLMFile && Shngl && doc >= 0) {
        std::string text = Work.GetUncompressed(doc);
        if (LooksLikeMarkup(Work.GetName(doc), text)) text = TextWithoutMarkup(text);
        const int32_t v = Shngl->ShinglesPChrProc(text.c_str());
        // A result of -1 is written as an empty value; other numbers, 0 included, are written in
        // decimal.
        SetHeaderField(h, SHNGL_TagName, v == -1 ? std::string() : std::to_string(v));
      }
      if (MSTCreate && !BuildFromPLMFile && MST) {
        const int32_t plm = find(plm_names, BaseName(name));
        std::string lines;
        // Stelvin needs both the text and its PLM entry. If either is missing, only this step is
        // skipped and the header is still stored with its other fields.
        if (doc < 0 || plm < 0) {
          Out() << "Warning: Stelvin not found htm or plm file for " << core::ExtractFileName(FN)
                << "/" << name << "\n";
        } else {
          StyleFields(
              Work.GetUncompressed(doc), Plm.GetUncompressed(plm),
              [&h](const std::string& n, const std::string& v) { SetHeaderField(h, n, v); });
        }
      }
      StoreHeader(Hdr, i, h);
    }
  }

  if (SetDocId == "TRUE") {
    for (int32_t i = 0; i < Hdr.Count(); ++i) {
      const std::string name = Hdr.GetName(i);
      if (IsTitleEntry(name)) continue;
      // Read again from the archive, so the fields stored by the first loop are kept.
      core::TStringList h = HeaderLines(Hdr, i);
      std::string id;
      // Caught for each header separately, so a failed request marks its own document and the loop
      // goes on to the next.
      try {
        if (!SQLConn || !SQLReqTemplate) throw core::Exception("no database connection");
        const std::optional<std::string> answer =
            SQLConn->QueryFirstColumn(SQLReqTemplate->Fill(AnsiUpperCase(BaseName(name)), ClassId));
        // Only an absent answer gets this text; an answer that is an empty string stays an empty
        // id.
        id = answer ? *answer : "SQL Response is empty!";
        // One header line per field: a line break in the answer would add
        // fields of its own.
        for (char& ch : id)
          if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
      } catch (const std::exception& e) {
        id = "Error in sql request!";
        Out() << "Error in sql request! " << core::ExtractFileName(FN) << "/" << name << ": "
              << e.what() << "\n";
      }
      SetHeaderField(h, "DocID", id);
      StoreHeader(Hdr, i, h);
    }
  }

  // ExtractHdrFromText alone also makes the result true, though neither loop above depends on it.
  return ExtractHdrFromText || SetDocId == "TRUE" || DecodeHdr.Count() > 0 || !TagRules.empty() ||
         SHLCreate || MSTCreate || annotate;
}

}  // namespace pipeline
