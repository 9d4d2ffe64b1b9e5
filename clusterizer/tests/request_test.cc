/*
 * Checks how a request is cut into an optional query and document records, how records get
 * internal ids, and how date strings become seconds. Record writes one well-formed record and
 * ReadAll reads a whole request the way the parser expects: the query first, then records until
 * one cannot be read, with a single position carried through all calls. The edge cases damage or
 * rearrange that well-formed text and check how much is still read.
 */
#include "clusterizer/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clusterizer {
namespace {

std::string Record(const std::string& id, const std::string& text,
                   const std::string& period = "2011-01-01@2011-12-31",
                   const std::string& title = "T") {
  // The text is wrapped in a line feed before and a line feed and tab after, which is why reading
  // "one" back gives "\none\n\t".
  return "<doc>\n\t<doc_id>" + id + "</doc_id>\n\t<date>2011-05-07 13:45:10</date>\n" +
         "\t<rank>-7</rank>\n\t<fulltext>1</fulltext>\n\t<region>R</region>\n" +
         "\t<type>news</type>\n\t<type_ext> * news * </type_ext>\n\t<beg_end_date>" + period +
         "</beg_end_date>\n\t<source>S</source>\n\t<title>" + title + "</title>\n\t<text>\n" +
         text + "\n\t</text>\n</doc>\n";
}

struct SRead {
  bool hasQuery = false;
  std::string query;
  std::vector<SDoc> docs;
  std::vector<std::string> texts;
};

SRead ReadAll(const std::string& bytes) {
  SRead out;
  const SRequest request(bytes.data(), bytes.size());
  size_t pos = 0;
  // getQuery has to run before the first record is read, because it shares pos with the loop
  // below.
  out.hasQuery = getQuery(request, pos, out.query);
  SDoc doc;
  std::string text;
  while (doc.ReadDocFromBuf(request, pos, text)) {
    // The same doc and text are refilled on each pass, so copies are stored.
    out.docs.push_back(doc);
    out.texts.push_back(text);
  }
  return out;
}

TEST(RequestTest, ReadsQueryAndRecords) {
  const std::string bytes =
      "<query>cat</query>\n" + Record("7", "one") + Record("3", "two", "01.01.2011@31.12.2011");
  const SRead r = ReadAll(bytes);
  EXPECT_TRUE(r.hasQuery);
  EXPECT_EQ(r.query, "cat");
  ASSERT_EQ(r.docs.size(), 2u);
  const SDoc& d = r.docs[0];
  EXPECT_EQ(d.doc_id, "7");
  EXPECT_EQ(d.rank, -7);
  EXPECT_TRUE(d.fulltext);
  EXPECT_EQ(d.region, "R");
  EXPECT_EQ(d.type, "news");
  EXPECT_EQ(d.type_ext, " * news * ");
  EXPECT_EQ(d.source, "S");
  EXPECT_EQ(d.date, 1304775910);  // 2011-05-07 13:45:10, calendar as UTC
  EXPECT_EQ(d.beg_date, 1293840000);
  EXPECT_EQ(d.end_date, 1325289600);
  EXPECT_EQ(r.texts[0], "\none\n\t");
  // doc_end counts from the start of the whole request, not of the record, and points at the
  // closing tag.
  EXPECT_EQ(bytes.substr(d.doc_end, 6), "</doc>");
  // The second record gives its period in dotted form and must yield the same two dates as the
  // dashed form.
  EXPECT_EQ(r.docs[1].beg_date, d.beg_date);
  EXPECT_EQ(r.docs[1].end_date, d.end_date);
}

TEST(RequestTest, EdgeCasesOfTheGrammar) {
  // A record that cannot be read ends the reading but keeps those before it. The cut at 60 bytes
  // falls just after the date line, so record 2 has no rank or later elements.
  struct Case {
    const char* name;
    std::string bytes;
    bool hasQuery;
    size_t docs;
  } cases[] = {
      {"query after the first record is no query", Record("1", "a") + "<query>q</query>", false, 1},
      {"record tag with an attribute is no record", "<doc x=\"1\">" + Record("1", "a").substr(5),
       false, 0},
      {"unclosed query swallows the rest", "<query>q" + Record("1", "a"), false, 0},
      {"incomplete last record ends the reading", Record("1", "a") + Record("2", "b").substr(0, 60),
       false, 1},
      {"zero byte ends the request", Record("1", "a") + std::string(1, '\0') + Record("2", "b"),
       false, 1},
      {"empty request", "", false, 0},
      {"a lone '<' at the end", "<", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SRead r = ReadAll(c.bytes);
    EXPECT_EQ(r.hasQuery, c.hasQuery);
    EXPECT_EQ(r.docs.size(), c.docs);
  }
}

TEST(RequestTest, ElementsMayCarryAttributesAndTitlesLoseLineBreaks) {
  std::string bytes = Record("1", "x", "bad", "line1\r\nline2\nend");
  // Six is the length of "<rank>", so only the opening tag changes and the value -7 must still be
  // found.
  bytes.replace(bytes.find("<rank>"), 6, "<rank a=\"b\">");
  const SRead r = ReadAll(bytes);
  ASSERT_EQ(r.docs.size(), 1u);
  EXPECT_EQ(r.docs[0].title, "line1line2end");
  EXPECT_EQ(r.docs[0].rank, -7);
  EXPECT_EQ(r.docs[0].beg_date, 0);  // no "@"
  EXPECT_EQ(r.docs[0].end_date, 0);
}

TEST(CFilesTableTest, InternalIdsFollowRecordOrder) {
  CFilesTable table;
  for (const char* id : {"z", "a", "m"}) {
    SDoc doc;
    doc.doc_id = id;
    table.Register(doc);
  }
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Find(0)->doc_id, "z");
  EXPECT_EQ(table.Find(2)->doc_id, "m");
  EXPECT_EQ(table.Find(3), nullptr);
  // Cut down to 32 bits this id would be 0 and wrongly find "z".
  EXPECT_EQ(table.Find(uint64_t{1} << 32), nullptr);
  table.Clear();
  EXPECT_EQ(table.size(), 0u);
}

// Text that is too short gives 0, while dates before 1970 give negative values, so -1 is a real
// result and not an error. Hour 24 carries into the next day: 1293840000 + 86400 = 1293926400.
TEST(StringToDateTest, FormsAndCarries) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"2011-01-01", 1293840000},          {"01.01.2011", 1293840000},
      {"2011-01-01 00:00:00", 1293840000}, {"2011.05.07 13:45:10", 1304775910},
      {"07.05.2011 13:45:10", 1304775910}, {"20110101", 0},  // fewer than ten bytes
      {"2011-13-01", 1325376000},                            // month 13 carries into 2012-01-01
      {"31.02.2012", 1330646400},                            // carries into 2012-03-02
      {"2011-01-01 24:00", 1293926400},    {"1969-12-31 23:59:59", -1},
      {"2011-01-01T5:7:9", 1293858429},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringToDate(c.text), c.expected);
  }
}

}  // namespace
}  // namespace clusterizer
