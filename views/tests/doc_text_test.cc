// The document text view over real sample documents: the stored text, the
// spans on a word's occurrences, the index-data block and legend, the page
// frame, the file and archive fallbacks and the markup cleaners.
#include "views/doc_text.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/zip_file.h"
#include "index/doc_data_fields.h"
#include "views/internal/doc_file.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

// The view runs at /doc_text: a document's own relative links and images
// would ask the server for files it does not hold.
TEST(DropOwnRelativeUrls, DropsOnlyAddressesOfTheDocumentsFolder) {
  // A dropped attribute takes the one blank before it along, and its value may be in either kind
  // of quotes or in none. A path from the server's root goes as well; fragments and addresses with
  // a scheme stay. The name must match whole, so src2 is kept, and text outside tags or in a tag
  // that never closes is left alone.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"<img src=\"images/prev.png\" alt=\"Prev\">", "<img alt=\"Prev\">"},
      {"<A HREF='next.html'>Next</A>", "<A>Next</A>"},
      {"<a href=faq.html#s1 class=x>s</a>", "<a class=x>s</a>"},
      {"<a href=\"/etc/x\">x</a>", "<a>x</a>"},
      {"<a href=\"#top\">up</a>", "<a href=\"#top\">up</a>"},
      {"<a href=\"https://www.debian.org/\">d</a>", "<a href=\"https://www.debian.org/\">d</a>"},
      {"<a href=\"mailto:a@b\">m</a>", "<a href=\"mailto:a@b\">m</a>"},
      {"<img src=\"a.png\"src2=1>", "<img src2=1>"},
      {"<link rel=stylesheet href=\"s.css\"><script src=\"x.js\"></script>",
       "<link rel=stylesheet><script></script>"},
      {"<img\n src = \"a.png\"\n href=b.html/>", "<img\n\n>"},
      {"if a < b and srcdoc > 1", "if a < b and srcdoc > 1"},
      {"<p>hrefs src=x.png are words</p>", "<p>hrefs src=x.png are words</p>"},
      {"<span title=\"x\">text</span><a href=\"un", "<span title=\"x\">text</span><a href=\"un"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, internal::DropOwnRelativeUrls(c.in));
  }
}

TEST(DropScripts, DropsTheDocumentsScriptElements) {
  // An element goes with its content, whatever the letter case and even with a blank before the
  // closing bracket. The less-than sign inside the script does not end it. Longer names such as
  // scripts or script-x are other elements and stay, while a script that is never closed takes the
  // rest of the text.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a<script>x()</script>b", "ab"},
      {"a<SCRIPT type=\"text/javascript\">if (a<b) x();</Script >b<script src=x.js></script>c",
       "abc"},
      {"<scripts>kept</scripts><script-x>kept</script-x>",
       "<scripts>kept</scripts><script-x>kept</script-x>"},
      {"a<script>never closed", "a"},
      {"no scripts at all", "no scripts at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, internal::DropScripts(c.in));
  }
}

TEST(ClearTag, KeepsLengthAndBlanksMarkup) {
  // The two flag picks ClearTag2, which also blanks the DOCTYPE that ClearTag keeps. With no_morph
  // the text between NOMORPH tags is blanked too, otherwise just the tags. An unclosed tag,
  // comment or NOMORPH runs to the end of the text, but a less-than sign followed by a blank, or
  // standing last, is plain text. CIR_HDR and cirpar are blanked up to their closing bracket
  // without any opening one.
  struct Case {
    const char* in;
    bool two, no_morph;
    const char* want;
  } cases[] = {
      {"a<b>c", false, false, "a   c"},
      {"x<!-- y", false, false, "x      "},
      {"1 < 2", false, false, "1 < 2"},
      {"<!DOCTYPE html>x", false, false, "<!DOCTYPE html>x"},
      {"<!DOCTYPE html>x", true, false, "               x"},
      {"a<NOMORPH>b</NOMORPH>c", true, true, "a                    c"},
      {"a<nomorph>b</NoMorph>c", true, true, "a                    c"},
      {"a<NOMORPH>b</NOMORPH>c", true, false, "a         b          c"},
      {"a<NOMORPH>b and no end", true, true, "a                     "},
      {"a<!-- c -->b", true, false, "a          b"},
      {"a<b", false, false, "a  "},
      {"xCIR_HDR>ycirpar>", false, false, "x        y       "},
      {"<", false, false, "<"},
      {"", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string got = c.two ? ClearTag2(c.in, c.no_morph) : ClearTag(c.in);
    EXPECT_EQ(c.want, got);
    // Equal length is what keeps an offset in the blanked text valid in the original.
    EXPECT_EQ(std::string(c.in).size(), got.size());
  }
}

TEST(ClearTag, RepeatedOpenersStayLinear) {
  // The 17-character group is repeated 61,681 times to pass 1 MiB, and no comment or NOMORPH in it
  // is ever closed. If each opener searched to the end for its close, the time would grow with the
  // square of the size.
  std::string s;
  while (s.size() < (1u << 20)) s += "<b <!-- <NOMORPH>";
  // The first comment never closes, so everything from there on is blank, and the tag before it is
  // blanked as well.
  const std::string out = ClearTag2(s, true);
  EXPECT_EQ(s.size(), out.size());
  EXPECT_EQ(std::string::npos, out.find_first_not_of(' '));
}

class DocTextTest : public testing::ViewsCollection {};

TEST_F(DocTextTest, BodyOnlyIsTheStoredTextUnchanged) {
  const auto files = testing::SampleFiles("fortunes", 2);
  WriteIndex(files, true);
  auto ns = Open();
  const std::string stored = core::testing::ReadFile(files[1]);
  // With no request, no index data and no feature types there is nothing to insert, and body-only
  // leaves out the page frame, so the result must equal the source file byte for byte.
  EXPECT_EQ(stored, GetDocText(*ns, 2, 0, -1, -1, 0, "", nullptr, false, true, false, ""));
  EXPECT_EQ(stored, FindDocText(*ns, 2, 0).Text);
}

TEST_F(DocTextTest, AWordsOccurrencesGetColourSpans) {
  const auto files = testing::SampleFiles("fortunes", 1);
  WriteIndex(files, true);
  auto ns = Open();
  const std::string word = Cp("кащеев");
  const int32_t id = WordId(word);
  ASSERT_GT(id, 0);
  const size_t occ = rec_.Occurrences.at(id).size();
  ASSERT_GT(occ, 3u);
  // A request key is the feature type and id joined by an underscore, the same form the query
  // trees use.
  core::TStringList req = testing::Lines({"30_" + std::to_string(id) + "=1"});
  const std::string page = GetDocText(*ns, 1, 0, -1, -1, 0, "", &req, false, false, false, "");
  EXPECT_EQ(0u, page.rfind("<!DOCTYPE html>\r\n<html><head>", 0));
  EXPECT_NE(std::string::npos, page.find("<body class=\"body-doc\">"));
  EXPECT_NE(std::string::npos, page.find("<pre class=\"pre-wrap\">"));
  // Every occurrence is one element around exactly the word.
  const std::regex span("<span class=\"spn  clr-f1\"  title=\"([^\"]*)\">([^<]*)</span>");
  size_t n = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), span); it != std::sregex_iterator();
       ++it, ++n) {
    // The element wraps the text as written, with its capital letter, while the title shows the
    // lower-case form from the index.
    EXPECT_EQ(Cp("Кащеев"), (*it)[2].str());
    EXPECT_EQ("SLF " + std::to_string(id) + ": " + word + " Wt: 99", (*it)[1].str());
  }
  // The index holds one document, so the word's whole occurrence record is the number of elements
  // to expect.
  EXPECT_EQ(occ, n);
}

TEST_F(DocTextTest, ColourNumbersFollowTheSortedRequestKeys) {
  const auto files = testing::SampleFiles("fortunes", 1);
  WriteIndex(files, true);
  auto ns = Open();
  core::TStringList req;
  // Eleven keys: the eleventh in sorted order gets colour 1 again.
  std::vector<std::string> keys;
  for (const auto& [w, id] : rec_.Ids) {
    keys.push_back("30_" + std::to_string(id));
    if (keys.size() == 11) break;
  }
  for (const auto& k : keys) req.Add(k + "=x");
  // The keys compare as text, not as numbers, so 30_10 comes before 30_2. Colours are given out in
  // this order and not in the order the request lists them.
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return core::AnsiUpperCaseN(a) < core::AnsiUpperCaseN(b);
  });
  const std::string page = GetDocText(*ns, 1, 0, -1, -1, 0, "", &req, false, true, false, "");
  for (int c = 1; c <= 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NE(std::string::npos, page.find("class=\"spn  clr-f" + std::to_string(c) + "\""));
  }
  // Colours wrap after 10, so the eleventh key shares colour 1 and a class numbered 11 must not
  // appear.
  EXPECT_EQ(std::string::npos, page.find("clr-f11"));
}

TEST_F(DocTextTest, IndexDataBlockLegendAndWindow) {
  const auto files = testing::SampleFiles("fortunes", 1);
  WriteIndex(files, true);
  // Supplies the display name for SLF with markup characters in it. It must be on disk before
  // Open, and the page shows it in upper case and escaped.
  DataFile("feats_syn.lst", Cp("SLF=<i>Слово&форма\n"));
  auto ns = Open();
  // The pair 2, 3 is a start and a length: three words from word 2. The type list holds an unknown
  // name and ends in a comma, and still yields a single legend with the SLF entry.
  const std::string page =
      GetDocText(*ns, 1, 0, 2, 3, 0, "", nullptr, true, false, false, "SLF,NOPE,");
  // Names are escaped where they are inserted.
  EXPECT_EQ(std::string::npos, page.find("<i>"));
  EXPECT_NE(std::string::npos, page.find(Cp("&lt;I&gt;СЛОВО&amp;ФОРМА")));
  EXPECT_NE(std::string::npos, page.find(Cp("Данные поискового индекса")));
  EXPECT_NE(std::string::npos, page.find("<div class=\"doc-plm-link\" doc_id=\"1\">"));
  EXPECT_NE(std::string::npos, page.find("<tr><td>1</td><td>1</td></tr>"));
  EXPECT_NE(std::string::npos,
            page.find("<div ft_id=\"30\" class=\"hl-ft-item clr-ft30\"><input type=\"checkbox\" "
                      "ft_id=\"30\" class=\"hl-ft-cb\" /> "));
  EXPECT_EQ(1u, Count(page, "<div id=\"hl-ft\">"));
  // Every word is a feature of a highlighted type, so the window over words
  // 2-4 is cut at each word and the blanks between them.
  EXPECT_EQ(5u, Count(page, "clr-txt-frag"));
  EXPECT_GT(Count(page, " ft30"), 10u);
  EXPECT_EQ(Count(page, "<tr><td>"), Count(page, "</td></tr>"));
}

TEST_F(DocTextTest, LegendWithoutSpansWhenNothingIsWalked) {
  const auto files = testing::SampleFiles("fortunes", 1);
  WriteIndex(files, true);
  auto ns = Open();
  // Body-only drops the page frame but not the legend. With no request, window or index data no
  // span is inserted into the text.
  const std::string page = GetDocText(*ns, 1, 0, -1, -1, 0, "", nullptr, false, true, false, "SLF");
  EXPECT_NE(std::string::npos, page.find("hl-ft-item clr-ft30"));
  EXPECT_EQ(std::string::npos, page.find("<span"));
  // When no listed type is known, the legend's empty frame is still written.
  const std::string none =
      GetDocText(*ns, 1, 0, -1, -1, 0, "", nullptr, false, true, false, "NOPE");
  EXPECT_NE(std::string::npos, none.find("<div id=\"hl-ft\"><div id=\"hl-ft-in\"></div></div>"));
}

TEST_F(DocTextTest, FileAndArchiveFallbacks) {
  // The writer stores the folder of each file as its path: a folder named
  // like a pipeline archive stands for one.
  const std::string text = Cp("Первая строка.\r\nВторая строка.\r\n");
  const std::string in_zip = tmp_.Write("arch/x_pre.zip/doc1", text);
  const std::string plain = tmp_.Write("files/a.htm", text);
  const std::string gone = tmp_.Write("gone/b.htm", text);
  // The false keeps the texts out of the index, so FindDocText has to go to the disk for them.
  WriteIndex({in_zip, plain, gone, tmp_.Write("arch/y_pre.zip/doc2", text)}, false);
  // Removed after indexing, so the index still names a file that the disk no longer has.
  std::filesystem::remove(gone);
  {
    // The stored folder arch/x_pre.zip and name doc1 lead to the entry doc1.htm in arch/x_htm.zip.
    // Its text differs from the indexed one, which shows where the answer came from.
    core::TZipFile zip;
    zip.AddFile("doc1.htm");
    zip.SetUncompressed(0, Cp("Текст из архива"));
    zip.SaveToFile(tmp_ / "arch/x_htm.zip");
  }
  // Starts like an archive but cannot be read as one; document 4 must then give the notice instead
  // of an exception.
  tmp_.Write("arch/y_htm.zip", "PK\x03\x04 not a zip");
  auto ns = Open();
  // A plain file is read with CR LF turned into LF. A failed lookup puts the path it tried into
  // Text and clears Found; for the unknown id 999 folder and name are both empty, which leaves
  // just /.htm.
  struct Case {
    int64_t doc;
    std::string want;
    bool found;
  } cases[] = {
      {1, Cp("Текст из архива"), true},
      {2, Cp("Первая строка.\nВторая строка.\n"), true},
      {3, Cp("Файл не найден!<br>") + tmp_.path() + "/gone/b.htm", false},
      {4, Cp("Файл не найден!<br>") + tmp_.path() + "/arch/y_htm.zip/doc2.htm", false},
      {999, Cp("Файл не найден!<br>/.htm"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const TDocTextSource src = FindDocText(*ns, c.doc, 0);
    EXPECT_EQ(c.want, src.Text);
    EXPECT_EQ(c.found, src.Found);
  }
  // The pipeline's own copy of the texts it decoded stands for the user's
  // archive, which it leaves as it was.
  {
    core::TZipFile zip;
    zip.AddFile("doc1.htm");
    zip.SetUncompressed(0, Cp("Текст, перекодированный конвейером"));
    zip.SaveToFile(tmp_ / "arch/x_win.zip");
  }
  // Both archives exist at this point and x_win.zip is the one read. It is deleted next so that
  // the following step reaches x_htm.zip again.
  EXPECT_EQ(FindDocText(*ns, 1, 0).Text, Cp("Текст, перекодированный конвейером"));
  std::filesystem::remove(tmp_ / "arch/x_win.zip");
  // The archive entry lacks: the notice, highlighted and framed like a text.
  std::filesystem::remove(tmp_ / "arch/x_htm.zip");
  {
    core::TZipFile zip;
    zip.AddFile("other.htm");
    zip.SetUncompressed(0, "x");
    zip.SaveToFile(tmp_ / "arch/x_htm.zip");
  }
  const std::string page = GetDocText(*ns, 1, 0, 1, 1, 0, "", nullptr, false, false, false, "");
  EXPECT_NE(std::string::npos, page.find(Cp(" не найден!<br>") + tmp_.path()));
  EXPECT_NE(std::string::npos, page.find("<body class=\"body-doc\">"));
  // A document no index holds: the notice, no spans, no crash.
  core::TStringList req = testing::Lines({"30_1=1"});
  // Request, window, index data and legend are all asked for at once, so each of these paths has
  // to cope with a document that has no features.
  const std::string missing = GetDocText(*ns, 999, 0, 1, 3, 0, "", &req, true, false, false, "SLF");
  EXPECT_NE(std::string::npos, missing.find(Cp("Файл не найден!<br>")));
  EXPECT_EQ(std::string::npos, missing.find("<span"));
}

TEST_F(DocTextTest, HeadOfTheDocumentTakesTheHeadLines) {
  const std::string html =
      "<html><HEAD><title>t</title></HEAD><BODY>\r\n<p>one two</p></body></html>";
  WriteIndex({tmp_.Write("d/a.htm", html)}, true);
  DataFile("head_info.lst", "<link rel=\"stylesheet\" href=\"/s.css\">\n");
  auto ns = Open();
  // Replaces whatever Open loaded with two known lines, so the checks below depend on these alone.
  ns->HeadInfoSL.Clear();
  ns->HeadInfoSL.Add("<script src=\"/v.js\"></script>");
  // The view's policy runs no inline script: that line stays out.
  ns->HeadInfoSL.Add("  <script language=\"JavaScript\">base_url = \"/\";</script>");
  core::TStringList req = testing::Lines({"30_2=1"});
  const std::string page = GetDocText(*ns, 1, 0, -1, -1, 0, "", &req, false, false, false, "");
  // The line goes in directly before the closing head tag, which is found in upper case and kept
  // as the document wrote it.
  EXPECT_NE(std::string::npos, page.find("\r\n<script src=\"/v.js\"></script>\n\r\n</HEAD>"));
  EXPECT_EQ(std::string::npos, page.find("base_url")) << page;
  EXPECT_NE(std::string::npos, page.find("<body class=\"body-doc\">"));
  // A document with its own html and head keeps its structure: no pre element and no DOCTYPE are
  // added, unlike the plain text above. Its BODY tag still receives the page's class.
  EXPECT_EQ(std::string::npos, page.find("<pre"));
  EXPECT_EQ(std::string::npos, page.find("<!DOCTYPE"));
  EXPECT_NE(std::string::npos, page.find("<span class=\"spn  clr-f1\"  title=\""));
}

TEST_F(DocTextTest, PlmOfTheStoredTextOnly) {
  const auto files = testing::SampleFiles("fortunes", 1);
  WriteIndex(files, true);
  auto ns = Open();
  int calls = 0;
  // Stands in for the morphology step: it reports how many lines of text it was given and counts
  // its calls. The output list becomes the result, ending in a newline.
  TMorphSlProc mf = [&](const core::TStringList* in, core::TStringList* out, core::TStringList*,
                        core::TStringList*) {
    ++calls;
    out->Add("lines=" + std::to_string(in->Count()));
    out->Add("x");
    return 0;
  };
  core::TStringList params = testing::Lines({"zone=0"});
  const std::string plm = GetDocTextPlm(*ns, 1, mf, params);
  EXPECT_EQ(0u, plm.rfind("lines=", 0));
  EXPECT_EQ('\n', plm.back());
  EXPECT_EQ("", GetDocTextPlm(*ns, 999, mf, params));
  // The unknown document returned an empty string without reaching the callback, so the count
  // stays at 1.
  EXPECT_EQ(1, calls);
}

}  // namespace
}  // namespace views
