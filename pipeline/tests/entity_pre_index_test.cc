// Entity and header pre-index lines from the fact library's entity lists.
#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "pipeline/gostrin.h"

namespace pipeline {
namespace {

using core::Cp;

// Text puts a line end after every item, so one comparison covers the number of lines, their order
// and their content.
std::string Lines(const core::TStringList& sl) { return sl.Text(); }

// An item reads position|sentence|length, while the output ends in position|length|sentence:
// "40|5|2" becomes "40|2|5", and "12|3" gets length 1. An absent rank becomes 99, but an empty
// rank or an empty name drops the element. Only lines between the ndx tags, indented by two
// blanks, are read.
TEST(NDX2PreIndex, ElementsRanksAndOccurrences) {
  const std::string list =
      Cp("junk before\n"
         "<ndx>\n"
         "  <fio name=\"Иван Петров\" rank=\"7\"><doc_pos_sent>12|3,40|5|2</doc_pos_sent></fio>\n"
         "  <fio name=\"без ранга\"><doc_pos_sent>1|1</doc_pos_sent></fio>\n"
         "  <fio name=\"пустой\" rank=\"\"><doc_pos_sent>2|1</doc_pos_sent></fio>\n"
         "  <fio name=\"\" rank=\"3\"><doc_pos_sent>2|1</doc_pos_sent></fio>\n"
         "  <fio name=\"tab\there\" rank=\"1\"><doc_pos_sent>x|1,5,6|y,8 |3,7|2|0</doc_pos_sent>\n"
         " <fio name=\"one blank\" rank=\"1\"><doc_pos_sent>9|9</doc_pos_sent></fio>\n"
         "</ndx>\n"
         "  <fio name=\"after\" rank=\"1\"><doc_pos_sent>9|9</doc_pos_sent></fio>\n");
  // Items without a usable position or sentence give nothing; blanks split
  // items as commas do; a length below 1 counts as 1.
  core::TStringList res;
  // The result is 0 although four lines were added, so it is no count. The empty first argument
  // fills the first column, which is why each line starts with a tab.
  EXPECT_EQ(TGostrin::NDX2PreIndex("", "FIO", list, res), 0);
  EXPECT_EQ(Lines(res), Cp("\tFIO\tИВАН ПЕТРОВ\t\t7\t12|1|3\n"
                           "\tFIO\tИВАН ПЕТРОВ\t\t7\t40|2|5\n"
                           "\tFIO\tБЕЗ РАНГА\t\t99\t1|1|1\n"
                           "\tFIO\tTAB HERE\t\t1\t7|1|2\n"));
}

// Element names must match in full, so "fct" does not pick up "fct_fio". A second tag repeats the
// line under that tag with the same name, rank and place.
TEST(NDX2PreIndex, ElementFilterAndSecondTag) {
  const std::string list =
      "<ndx>\n"
      "  <fct name=\"a\" rank=\"1\"><doc_pos_sent>1|1</doc_pos_sent></fct>\n"
      "  <fct_fio name=\"b\" rank=\"2\"><doc_pos_sent>2|1</doc_pos_sent></fct_fio>\n"
      "  <fct_fio_2 name=\"c\" rank=\"3\"><doc_pos_sent>3|1|4</doc_pos_sent></fct_fio_2>\n"
      "</ndx>\n";
  struct Case {
    const char *tag, *element, *second, *want;
  } cases[] = {
      {"FCT", "fct", "", "\tFCT\tA\t\t1\t1|1|1\n"},  // fct_fio is not an fct element
      {"FCT_FIO", "fct_fio", "", "\tFCT_FIO\tB\t\t2\t2|1|1\n"},
      {"FCT_FIO_2", "fct_fio_2", "FCT_FIO",
       "\tFCT_FIO_2\tC\t\t3\t3|4|1\n\tFCT_FIO\tC\t\t3\t3|4|1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    core::TStringList res;
    TGostrin::NDX2PreIndex("", c.tag, list, res, c.element, c.second);
    EXPECT_EQ(Lines(res), c.want);
  }
  core::TStringList none;
  TGostrin::NDX2PreIndex("", "FIO", "  <fio name=\"x\" rank=\"1\">1|1</fio>\n", none);
  EXPECT_EQ(none.Count(), 0);  // no "<ndx>" line
}

// Names and values are trimmed, a tab inside a value becomes a blank, and case is kept. Lines
// without "=" or without a name give nothing. The result, 4, equals the number of header lines,
// not the two lines written. Each field gets rank 99 and place 1|1|1.
TEST(HDR2PreIndex, NamedFieldsOnly) {
  core::TStringList hdr, res;
  hdr.SetText(" Title = A\tB \nno field here\n=empty name\nDate=2015\n");
  EXPECT_EQ(TGostrin::HDR2PreIndex("z", hdr, res), 4);
  EXPECT_EQ(Lines(res), "z\tHDR*Title\tA B\t\t99\t1|1|1\nz\tHDR*Date\t2015\t\t99\t1|1|1\n");
}

}  // namespace
}  // namespace pipeline
