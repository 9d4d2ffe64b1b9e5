/*
 * Builds the view of one document's text and supplies the helpers that blank or cut its markup.
 * FindDocText takes the text stored in the index or, if that is empty, reads the file or archive
 * entry. GetDocText then turns word positions into highlight spans, applies them, appends the
 * optional index tables and type checkboxes, makes the result inert and may wrap it in a page.
 * That order matters, because spans refer to the text as it was found. The tag-clearing functions
 * overwrite markup with spaces, so offsets into their result still fit the original.
 */
#include "views/doc_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/zip_file.h"
#include "index/doc_data_fields.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "views/hl_pos.h"
#include "views/inert_html.h"
#include "views/internal/doc_file.h"
#include "views/internal/params.h"

namespace views {
namespace {

constexpr int32_t kZipBuffer = 524288;

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text as lines, each ended by LF (CR LF and CR ends become LF).
std::string AsLines(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// Tests ASCII ranges only, so the locale has no effect and bytes of other alphabets are no
// letters.
bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// First position >= from of word (ASCII letters in any case), or npos.
size_t FindNoCase(std::string_view s, std::string_view word, size_t from) {
  if (word.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + word.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && AsciiUpper(s[i + k]) == AsciiUpper(word[k])) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// Writes spaces instead of erasing, so all later characters keep their offsets. The last position
// is included, and one past the end is cut off.
void Blank(std::string& s, size_t from, size_t to_incl) {
  for (size_t i = from; i <= to_incl && i < s.size(); ++i) s[i] = ' ';
}

// Whether s holds, at p, "<" + name (lower-case ASCII; the text's letter
// case ignored) followed by a character that ends a tag name.
bool TagNameAt(std::string_view s, size_t p, std::string_view name) {
  if (p + 1 + name.size() > s.size()) return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (AsciiUpper(s[p + 1 + k]) != AsciiUpper(name[k])) return false;
  const size_t after = p + 1 + name.size();
  // The name has to end here: "script" followed by a blank or ">" matches, "scripts" and "script2"
  // do not.
  return after == s.size() || !(AsciiLetter(s[after]) || (s[after] >= '0' && s[after] <= '9'));
}

// For a "<" at i: the last position of a processing instruction ("<?"),
// or of a script or style element with its content and end tag; npos when
// neither starts there. Unclosed, it runs to the end of the text.
size_t CodeMarkupEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  if (i + 1 >= n) return std::string_view::npos;
  if (s[i + 1] == '?') {
    const size_t k = s.find('>', i + 2);
    return k == std::string_view::npos ? n - 1 : k;
  }
  for (std::string_view element : {std::string_view("script"), std::string_view("style")}) {
    if (!TagNameAt(s, i, element)) continue;
    size_t close = std::string_view::npos;
    // TagNameAt compares only what follows the position it gets, so handing it the slash at p + 1
    // tests the name of an end tag.
    for (size_t p = s.find("</", i + 1); p != std::string_view::npos; p = s.find("</", p + 2))
      if (TagNameAt(s, p + 1, element)) {
        close = p;
        break;
      }
    if (close == std::string_view::npos) return n - 1;
    const size_t k = s.find('>', close);
    return k == std::string_view::npos ? n - 1 : k;
  }
  return std::string_view::npos;
}

// Shared scan of ClearTag and ClearTag2. Each construct found is blanked whole and the scan jumps
// behind it; one that is never closed blanks the rest of the text. excl_tags adds declarations
// that begin with "!", and clear_no_morph adds NOMORPH elements together with their content. A "<"
// before a blank or a digit stays as text.
std::string ClearTagImpl(std::string_view str, bool excl_tags, bool clear_no_morph) {
  std::string s(str);
  const size_t n = s.size();
  // i is 0-based here; the scan looks at characters 1 .. n-1 (1-based).
  size_t i = 0;
  while (i + 1 < n) {
    // The opening NOMORPH tag takes 9 characters, i to i + 8, and its end tag 10, so blanking runs
    // to k + 9 and the scan resumes at k + 10.
    if (clear_no_morph && s[i] == '<' && i + 8 < n &&
        FindNoCase(std::string_view(s).substr(i + 1, 7), "NOMORPH", 0) == 0 && s[i + 8] == '>') {
      const size_t k = FindNoCase(s, "</NOMORPH>", i + 9);
      if (k == std::string::npos) {
        Blank(s, i, n - 1);
        break;
      }
      Blank(s, i, k + 9);
      i = k + 10;
      continue;
    }
    // Comes before the general tag case, since a comment may contain ">" and ends only at its own
    // closing mark.
    if (i + 3 < n && s.compare(i, 4, "<!--") == 0) {
      const size_t k = s.find("-->", i + 4);
      if (k == std::string::npos) {
        Blank(s, i, n - 1);
        break;
      }
      Blank(s, i, k + 2);
      i = k + 3;
      continue;
    }
    // Must precede the general tag case as well, which would blank only the opening script or
    // style tag and leave the code standing as text.
    if (s[i] == '<') {
      // Declarations' kin and code are no text in any view.
      const size_t k = CodeMarkupEnd(s, i);
      if (k != std::string::npos) {
        Blank(s, i, k);
        i = k + 1;
        continue;
      }
    }
    if (s[i] == '<' &&
        (s[i + 1] == '/' || AsciiLetter(s[i + 1]) || (excl_tags && s[i + 1] == '!'))) {
      const size_t k = s.find('>', i + 2);
      if (k == std::string::npos) {
        Blank(s, i, n - 1);
        break;
      }
      Blank(s, i, k);
      i = k + 1;
      continue;
    }
    ++i;
  }
  // Both replacements are exactly as long as the words they replace, 8 and 7 characters, so
  // offsets hold here too.
  s = core::StringReplaceN(s, "CIR_HDR>", "        ", core::rfReplaceAll);
  s = core::StringReplaceN(s, "cirpar>", "       ", core::rfReplaceAll);
  return s;
}

// Looks only for the spellings listed. GetDocText takes a text without them as plain and keeps its
// line breaks with a pre element.
bool HasParagraphMarkup(std::string_view text) {
  for (std::string_view m : {"<br>", "<br/>", "<Br>", "<BR>", "<p>", "<P>", "<P ", "<p "})
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

void ReplaceFirst(std::string& s, size_t at, size_t len, std::string_view with) {
  s.replace(at, len, with);
}

// Looks for "src=" only from the script tag onwards, so one earlier in the line does not count.
bool IsInlineScript(std::string_view line) {
  const size_t at = FindNoCase(line, "<script", 0);
  return at != std::string_view::npos && FindNoCase(line, "src=", at) == std::string_view::npos;
}

bool StartsNoCase(std::string_view s, size_t at, std::string_view word) {
  return at + word.size() <= s.size() && FindNoCase(s.substr(at, word.size()), word, 0) == 0;
}

// A link that leaves the server (or stays inside the page) keeps working in
// the view; any other one was relative to the document's original folder.
bool OutsideOrInPageUrl(std::string_view v) {
  for (std::string_view p : {"#", "http:", "https:", "mailto:", "ftp:", "data:"})
    if (StartsNoCase(v, 0, p)) return true;
  return false;
}

}  // namespace

namespace internal {

// Copies the text without its script elements, tags included. Unlike the blanking functions it
// shortens the text, so earlier offsets no longer fit the result.
std::string DropScripts(std::string_view text) {
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t at = FindNoCase(text, "<script", i);
    // Steps over longer tag names such as "scripts" or "script-x", which merely begin with the
    // same letters.
    while (at != std::string_view::npos && at + 7 < text.size() &&
           (AsciiLetter(text[at + 7]) || text[at + 7] == '-'))
      at = FindNoCase(text, "<script", at + 7);
    if (at == std::string_view::npos) break;
    out.append(text, i, at - i);
    const size_t end = FindNoCase(text, "</script", at + 7);
    const size_t gt = end == std::string_view::npos ? end : text.find('>', end);
    if (gt == std::string_view::npos) return out;  // an unclosed script runs to the end
    i = gt + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Cuts href and src attributes whose value is relative out of start tags and copies everything
// else. A tag a with href="p.htm" title="x" keeps only its title, while href="#top" or an address
// with a listed scheme stays. An empty value counts as relative and goes too.
std::string DropOwnRelativeUrls(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t lt = text.find('<', i);
    // End tags, comments and a lone "<" have no attributes to examine: the text up to and
    // including the "<" is copied and the search goes on behind it.
    if (lt == std::string_view::npos || lt + 1 >= text.size() || !AsciiLetter(text[lt + 1])) {
      if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
      out.append(text, i, lt + 1 - i);
      i = lt + 1;
      continue;
    }
    const size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos) break;
    out.append(text, i, lt - i);
    const std::string_view tag = text.substr(lt, gt + 1 - lt);
    // from marks the start of the part of the tag not copied yet; k looks for a blank that is
    // directly followed by one of the two names.
    size_t from = 0, k = 1;
    while (k < tag.size()) {
      const bool src = StartsNoCase(tag, k + 1, "src");
      if (!blank(tag[k]) || !(src || StartsNoCase(tag, k + 1, "href"))) {
        ++k;
        continue;
      }
      size_t j = k + 1 + (src ? 3 : 4);
      while (j < tag.size() && blank(tag[j])) ++j;
      // Without "=" this is either an attribute with no value or a longer name that starts the
      // same way, such as "srcset"; both are left in place.
      if (j >= tag.size() || tag[j] != '=') {
        ++k;
        continue;
      }
      ++j;
      while (j < tag.size() && blank(tag[j])) ++j;
      // v0 and v1 bound the value without quotes, and end is the first character behind the
      // attribute. If href="p.htm" is the only attribute of a tag a, its blank is at 2 and the
      // quotes at 8 and 14, so v0 is 9, v1 is 14 and end is 15.
      size_t v0 = j, v1 = j, end = j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const size_t q = tag.find(tag[j], j + 1);
        v0 = j + 1;
        v1 = q == std::string_view::npos ? tag.size() - 1 : q;
        end = q == std::string_view::npos ? tag.size() - 1 : q + 1;
      } else {
        while (end + 1 < tag.size() && !blank(tag[end]) && tag[end] != '>') ++end;
        v1 = end;
      }
      if (!OutsideOrInPageUrl(tag.substr(v0, v1 - v0))) {
        // Copying stops before the blank in front of the attribute, so that blank disappears with
        // it.
        out.append(tag, from, k - from);
        // When the next attribute follows the closing quote directly, a space has to replace the
        // one just dropped, or the two names would run together.
        if (end < tag.size() && !blank(tag[end]) && tag[end] != '>' && tag[end] != '/') out += ' ';
        from = end;
      }
      // end may rest on the blank that introduces the next attribute, which the loop has to see. k
      // + 1 guarantees progress.
      k = std::max(end, k + 1);
    }
    out.append(tag, from);
    i = gt + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

}  // namespace internal

namespace {}  // namespace

std::string NotFoundText(const std::string& path, const std::string& name) {
  return core::Cp("Файл не найден!<br>") + path + "/" + name;
}

namespace internal {

// Looks first for a plain file in the folder, then for an entry of the archive that the path
// names. Found becomes true only beside text that was really read; otherwise Text is the notice
// that the file is missing, so a caller that cares must check Found.
TDocTextSource ReadDocFile(const idx::TDocDataFields& f) {
  std::string name = f.FileName(), path = f.FilePath();
  if (!EndsWith(name, ".htm")) {
    name += ".htm";
    // The last seven characters give way to "htm.zip": "base_pdf.zip" becomes "base_htm.zip". A
    // shorter path cannot hold such an ending and is left alone.
    if (EndsWith(path, ".zip") && path.size() >= 7)
      path = path.substr(0, path.size() - 7) + "htm.zip";
  }
  // The pipeline's copy of the texts it decoded or re-titled ("win.zip")
  // stands for the user's archive, which it leaves as it was.
  if (EndsWith(path, "htm.zip")) {
    const std::string copy = path.substr(0, path.size() - 7) + "win.zip";
    if (IsRegularFile(copy)) path = copy;
  }
  TDocTextSource res;
  const std::string file = path + "/" + name;
  // If path is an archive, this joined name is no regular file and the branch below applies. A
  // file that exists but cannot be read leads straight to the notice.
  if (IsRegularFile(file)) {
    std::string raw;
    if (core::ReadWholeFile(file, raw)) {
      res.Text = AsLines(raw);
      res.Found = true;
      return res;
    }
  } else if (EndsWith(path, ".zip") && IsRegularFile(path)) {
    try {
      core::TZipFile zip;
      zip.LoadFromFile(path);
      zip.Sort();
      int32_t at = -1;
      // The exact comparison turns down an entry whose name differs from the wanted one, be it
      // only in letter case.
      if (zip.Find(name, &at) && at >= 0 && at < zip.GetCount() && zip.GetName(at) == name) {
        res.Text = zip.GetUncompressed(at);
        res.Found = true;
        return res;
      }
    } catch (const std::exception&) {
      // A damaged archive or entry: the notice below, not an empty text.
    }
  }
  res.Text = NotFoundText(path, name);
  return res;
}

}  // namespace internal

// Stored text wins. An empty stored text is treated as absent and sends the search to the file
// system.
TDocTextSource FindDocText(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind) {
  idx::TDocDataFields* f = ns.GetDocDataFields(doc_id);
  TDocTextSource res;
  res.Text = f->GetDocText(zone_ind);
  if (!res.Text.empty()) {
    res.Found = true;
    return res;
  }
  return internal::ReadDocFile(*f);
}

// Leaves declarations such as a doctype and the content of NOMORPH elements in the text; ClearTag2
// covers both.
std::string ClearTag(std::string_view str) { return ClearTagImpl(str, false, false); }

// Returns a text of the same length with markup turned into spaces. It reads from s and writes to
// out, so blanks already written cannot hide a closing mark. Unlike ClearTag2 it follows a CDATA
// section to its own end mark, and it has no special case for NOMORPH.
std::string BlankMarkup(std::string_view s) {
  std::string out(s);
  const size_t len = out.size();
  for (size_t i = 0; i + 1 < len; ++i) {
    if (out[i] != '<') continue;
    const char next = s[i + 1];
    size_t end = CodeMarkupEnd(s, i);
    if (end != std::string_view::npos) {
      // a processing instruction, a script or a style sheet
    } else if (s.substr(i, 4) == "<!--") {
      end = s.find("-->", i + 4);
      end = end == std::string_view::npos ? len - 1 : end + 2;
    } else if (s.substr(i, 9) == "<![CDATA[") {
      end = s.find("]]>", i + 9);
      end = end == std::string_view::npos ? len - 1 : end + 2;
    } else if (next == '!' || next == '/' || AsciiLetter(next)) {
      end = s.find('>', i + 1);
      if (end == std::string_view::npos) end = len - 1;
    } else {
      // A "<" before anything else, as in "a < b", is ordinary text.
      continue;
    }
    Blank(out, i, end);
    i = end;
  }
  return out;
}

std::string ClearTag2(std::string_view str, bool clear_no_morph) {
  return ClearTagImpl(str, true, clear_no_morph);
}

// Positions in the search result count words, and the shift table lets hl map them to places in
// the text. A nonzero win_pos_len_shift says that win_pos and win_len are not word positions.
// req_feats names the features to mark, with keys of the form type_id. With only_body the result
// has no pre element and no page around it.
std::string GetDocText(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                       int32_t win_pos, int32_t win_len, int32_t win_pos_len_shift,
                       const std::string& /*show_win_class*/, const core::TStringList* req_feats,
                       bool show_all_feats, bool only_body, bool /*only_get_text*/,
                       const std::string& hl_feat_types) {
  std::string text = FindDocText(ns, doc_id, zone_ind).Text;

  THLPos hl;
  if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1)) hl.SetShifts(*ds);
  // A negative position or length means that no window was asked for. Position 10 with length 5
  // marks 10 to 14.
  const bool window = win_pos >= 0 && win_len >= 0;
  // Word positions without a shift table (a document no index holds) would
  // be taken for characters: no window span then.
  if (window && (win_pos_len_shift != 0 || hl.HasShifts()))
    hl.Append(win_pos, win_pos + win_len - 1, "", "clr-txt-frag", win_pos_len_shift == 0, false);

  // A set, so a type named twice gets one checkbox, and the checkboxes come in order of type id.
  std::set<int32_t> hl_types;
  if (!hl_feat_types.empty()) {
    core::TStringList names;
    idx::DelimTextToSL(hl_feat_types, names, ',', false, '"');
    for (int i = 0; i < names.Count(); ++i) hl_types.insert(ns.GetFeatTypeId(names[i]));
  }
  // Sorted so that Find can look up each feature and so that equal keys collapse into one.
  core::TStringList req;
  req.SetSorted(true);
  req.SetDuplicates(core::TDuplicates::dupIgnore);
  if (req_feats != nullptr)
    for (int i = 0; i < req_feats->Count(); ++i) req.Add(req_feats->Names(i));

  std::vector<std::string> data_lines;
  if (show_all_feats)
    data_lines.push_back(core::Cp(
        "<table class=\"feats4doc-table\"><tr><th>Id</th><th>Тип</th><th>Название</th>"
        "<th>Tf*Idf</th><th>Кол-во позиций</th><th>позиции(длина)[предложение]</th></tr>"));
  if (req.Count() > 0 || show_all_feats) {
    if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true)) {
      int32_t k = -1, n = -1, occ_count = 0;
      std::string title;
      for (; !r->Eof(); r->Next()) {
        const search::TFeatData fd = r->CurrFeat();
        const int32_t t = fd.FeatType;
        int idx_in_req = -1;
        // Feature 125 of type 3 is looked up as "3_125". k is its place in the sorted list and
        // also selects its colour below.
        k = req.Find(std::to_string(t) + "_" + std::to_string(fd.FeatId), &idx_in_req) ? idx_in_req
                                                                                       : -1;
        // Features of header types are not marked as request features, though hl_feat_types can
        // still mark them through n.
        if (k >= 0 && t >= 0 && static_cast<size_t>(t) < ns.IsHdrFeatType.size() &&
            ns.IsHdrFeatType[static_cast<size_t>(t)])
          k = -1;
        n = hl_types.count(t) != 0 ? t : -1;
        if (k < 0 && n < 0 && !show_all_feats) continue;
        const std::string type_name = ns.GetFeatTypeName(t, false);
        const std::string feat_name = ns.GetFeatName(t, fd.FeatId);
        title = type_name + " " + std::to_string(fd.FeatId) + ": " + feat_name +
                " Wt: " + std::to_string(fd.RankTFIDF);
        // RankTFIDF holds hundredths, so a stored 250 is shown as 2.5.
        if (show_all_feats)
          data_lines.push_back("<tr><td>" + std::to_string(fd.FeatId) + "</td><td>" +
                               idx::ReplaceXMLStr(type_name) + "</td><td><b>" +
                               idx::ReplaceXMLStr(feat_name) + "</b></td><td>" +
                               idx::FloatToStrDot(static_cast<long double>(fd.RankTFIDF) / 100) +
                               "</td><td>" + std::to_string(fd.PosCount) + "</td><td>");
        // With one colour per feature, ten classes repeat: k 0 gives clr-f1, k 9 gives clr-f10 and
        // k 10 gives clr-f1 again. Otherwise the type id chooses the class. The value goes unused
        // when k is -1.
        const std::string req_cls = ns.FHLShowAsOneFeat ? " clr-f" + std::to_string(k % 10 + 1)
                                                        : " clr-ft" + std::to_string(t);
        occ_count = 0;
        while (!r->EofPos()) {
          const int32_t p = r->CurrPos(), l = r->CurrFeatLen();
          // An index that stores no lengths reads 0: the word itself.
          const int32_t last = p + std::max(l, 1) - 1;
          // A feature at position 7 with length 3 is marked from 7 to 9. One that is both
          // requested and of a chosen type gets two spans, the second with a class that carries
          // its type id.
          if (k >= 0) hl.Append(p, last, title, req_cls, true, false);
          if (n >= 0) hl.Append(p, last, title, "ft" + std::to_string(t), true, false);
          if (show_all_feats)
            data_lines.push_back(std::string(occ_count > 0 ? ", " : "") + std::to_string(p) + "(" +
                                 std::to_string(l) + ")" + "[" + std::to_string(r->CurrSent()) +
                                 "]");
          ++occ_count;
          if (!r->NextPos()) break;
        }
        if (show_all_feats) data_lines.push_back("</td></tr>");
      }
    }
  }
  // Has to run before anything is put around or behind the text, because the spans refer to the
  // text as FindDocText returned it.
  text = hl.Highlight(text, 1, THLPos::kWholeText, true);

  if (show_all_feats) {
    data_lines.push_back("</table>");
    data_lines.push_back(
        core::Cp("<table class=\"feats4doc-table\"><tr><th>Словопозиция</th><th>Сдвиг</th></tr>"));
    // Fetched anew, as the table given to hl lived only within its own if statement.
    if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1))
      for (; !ds->Eof(); ds->Next())
        data_lines.push_back("<tr><td>" + std::to_string(ds->Pos()) + "</td><td>" +
                             std::to_string(ds->Shift()) + "</td></tr>");
    data_lines.push_back("</table>");
  }

  // Browsers collapse line breaks in ordinary HTML, so a text without paragraph markup would run
  // together into one block.
  if (!only_body && !HasParagraphMarkup(text)) text = "<pre class=\"pre-wrap\">" + text + "</pre>";
  if (show_all_feats && !data_lines.empty()) {
    text += core::Cp(
        "<p><div class=\"feats4doc-link\">Данные поискового индекса</div><div "
        "class=\"feats4doc-block\">");
    for (const std::string& l : data_lines) text += l + "\n";
    text += "</div>";
    text += "<p><div class=\"doc-plm-link\" doc_id=\"" + std::to_string(doc_id) +
            core::Cp("\">Морфология</div><div class=\"doc-plm-block\"></div>");
  }
  if (!hl_types.empty()) {
    text += "<div id=\"hl-ft\"><div id=\"hl-ft-in\">";
    for (int32_t i : hl_types) {
      // A type name that is not known can leave a negative id in the set; it has no checkbox.
      if (i < 0) continue;
      const std::string id = std::to_string(i);
      text += "<div ft_id=\"" + id + "\" class=\"hl-ft-item clr-ft" + id +
              "\"><input type=\"checkbox\" ft_id=\"" + id + "\" class=\"hl-ft-cb\" /> " +
              idx::ReplaceXMLStr(ns.GetFeatTypeName(i, false)) + "</div>";
    }
    text += "</div></div><div id=\"hint-hl\"></div>";
  }
  // The body alone is put into a page by its script: its handlers would run
  // there, under the page's own policy.
  text = InertHtml(text);
  // Both this and InertHtml run before the collection's head lines go in, so those lines keep
  // their own scripts and relative addresses.
  if (!only_body) text = internal::DropOwnRelativeUrls(text);
  // A full page is made only when features, a window or a request list were asked for; a plain
  // request returns the text without the collection's head lines.
  if (!only_body && (show_all_feats || window || req_feats != nullptr)) {
    std::string h;
    // The view's policy runs no inline script: its page head line would only
    // be refused (the page script finds the base URL from its own address).
    for (int i = 0; i < ns.HeadInfoSL.Count(); ++i)
      if (!IsInlineScript(ns.HeadInfoSL[i])) h += ns.HeadInfoSL[i] + "\n";
    // The document's own head is used if it has one, and the lines go in just before its end tag.
    // Only the all-capital and all-small spellings are tried; with neither, the text is wrapped in
    // a new page.
    size_t at = text.find("</HEAD>");
    std::string_view head_end = "</HEAD>";
    if (at == std::string::npos) {
      at = text.find("</head>");
      head_end = "</head>";
    }
    if (at != std::string::npos) {
      ReplaceFirst(text, at, head_end.size(), "\r\n" + h + "\r\n" + std::string(head_end));
      // Matches a body tag without attributes, 6 characters long; one with attributes stays as it
      // is.
      const size_t body = FindNoCase(text, "<body>", 0);
      if (body != std::string::npos) ReplaceFirst(text, body, 6, "<body class=\"body-doc\">");
    } else {
      text =
          "<!DOCTYPE html>\r\n<html><head><meta http-equiv=\"Content-Type\" "
          "content=\"text/html; charset=UTF-8\">\r\n" +
          h + "\r\n</head><body class=\"body-doc\">\r\n" + text + "\r\n</body></html>";
    }
  }
  return text;
}

// Passes the stored text of a zone, line by line, through the caller's morphology function and
// joins the lines it produces. The zone comes from the "zone" parameter, 0 by default. Files on
// disk are not consulted: without stored text, or without a function, the result is empty.
std::string GetDocTextPlm(collection::TManyNearSearcher& ns, int64_t doc_id, const TMorphSlProc& mf,
                          const core::TStringList& param_sl) {
  const int32_t zone = internal::IntParam(param_sl, "zone", 0);
  const std::string text = ns.GetDocDataFields(doc_id)->GetDocText(zone);
  if (text.empty() || !mf) return {};
  core::TStringList in, out;
  in.SetText(text);
  mf(&in, &out, nullptr, nullptr);
  std::string res;
  for (int i = 0; i < out.Count(); ++i) res += out[i] + "\n";
  return res;
}

}  // namespace views
