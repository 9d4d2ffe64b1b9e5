// The notes about text the query language reads otherwise than a user may
// expect: quotes around plain words, the Russian "и" and "не".
#include "query/ignored_text.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/string_list.h"

namespace query {
namespace {

TEST(IgnoredTextTest, NotesQuotesAndRussianOperatorWords) {
  struct Case {
    const char* query;  // UTF-8
    bool quotes, and_word, not_word;
  } cases[] = {
      {"менеджер пакетов", false, false, false},
      {"\"менеджер пакетов\"", true, false, false},
      {"«менеджер пакетов»", true, false, false},
      {"пакет И архив", false, true, false},
      {"пакет и архив", false, true, false},
      {"пакет НЕ архив", false, false, true},
      {"(пакет и) не архив \"x\"", true, true, true},
      // Quotes of a keyword's value, comments and operators are the
      // language's own.
      {"/ТЕГ=\"мой тег\" пакет", false, false, false},
      {"/DOCID=«5» пакет", false, false, false},
      {"пакет /* \"и\" не */ {и} архив", false, false, false},
      {"пакет !И архив ИЛИ иначе", false, false, false},
      {"ИНАЧЕ неон", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    core::TStringList w;
    NoteIgnoredText(core::Cp(c.query), w);
    const std::string all = core::AnsiToUtf8(w.Text());
    EXPECT_EQ(c.quotes, all.find("Кавычки не учитываются") != std::string::npos) << all;
    EXPECT_EQ(c.and_word, all.find("«И» — слово запроса") != std::string::npos) << all;
    EXPECT_EQ(c.not_word, all.find("«НЕ» — слово запроса") != std::string::npos) << all;
    EXPECT_EQ((c.quotes ? 1 : 0) + (c.and_word ? 1 : 0) + (c.not_word ? 1 : 0), w.Count());
  }
}

}  // namespace
}  // namespace query
