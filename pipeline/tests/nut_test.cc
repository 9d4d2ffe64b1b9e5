// Entry-list marking over a real PLM text.
#include "pipeline/nut.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

TEST(NUT, ListsMarkTheirHitsInTextOrder) {
  TempDir d;
  d.Write("a.lss", Cp("уходить@ушёл@a2\nаппетит@аппетит@a1\nхотеться всегда@фраза\n"));
  d.Write("b.lss", Cp("приходить@пришёл\nприходить@снова\n"));
  d.Write("c.txt", Cp("кушать@не список\n"));
  d.Write("two/d.lss", Cp("кушать@не в этой папке\n"));
  TNUT nut(d.path());
  ASSERT_EQ(nut.DicNames().Count(), 2);
  core::TStringList res;
  res.Add("kept");
  nut.ProcPLMFile(ReadFile(TESTDATA_DIR "/golden/fortunes.plm"), res);
  ASSERT_GE(res.Count(), 4) << res.Text();
  EXPECT_EQ(res[0], "kept");
  std::string got;
  for (int i = 1; i < res.Count(); ++i) got += core::AnsiToUtf8(res[i]) + "\n";
  // Hits of both lists interleave by their first annotation line; a second
  // line of the same entry adds nothing (the dictionaries ignore
  // duplicates); field 9 skips the shift lines of the word's variants.
  // Two words with punctuation between: the positions of the words only.
  EXPECT_NE(got.find("\tХОТЕТЬСЯ ВСЕГДА\tфраза\tХОЧЕТСЯ ВСЕГДА\ta\t39-47\n"), std::string::npos)
      << got;
  EXPECT_EQ(got.substr(0, got.find("\n", got.find("УХОДИТЬ")) + 1),
            "0\t7\t1\t1\tАППЕТИТ\tаппетит\tАППЕТИТ\ta\t0\n"
            "8\t8\t3\t3\tПРИХОДИТЬ\tпришёл\tПРИХОДИТ\tb\t8\n"
            "22\t6\t8\t8\tУХОДИТЬ\tушёл\tУХОДИТ\ta\t22\n")
      << got;
}

TEST(NUT, MissingFolderIsEmptyAndNumbersReadBothWays) {
  TNUT none("/nonexistent/folder");
  EXPECT_EQ(none.DicNames().Count(), 0);
  core::TStringList res;
  none.ProcPLMFile(std::string("x 1 0 1 ЛЕ\n"), res);
  EXPECT_EQ(res.Count(), 0);
  EXPECT_EQ(TNUT::StrToFloatDef2("3,5", 0), 3.5);
  EXPECT_EQ(TNUT::StrToFloatDef2("3.5", 0), 3.5);
  EXPECT_EQ(TNUT::StrToFloatDef2("", 7), 7);
  EXPECT_EQ(TNUT::StrToFloatDef2("x", 7), 7);
}

TEST(NUT, PipelineLoadsItsListsAtStart) {
  testing::GostrinHarness h;
  h.dir.Write("BROMMEL/NUT/x.lss", Cp("кот@кошка\n"));
  ASSERT_EQ(h.Start({testing::kNoMorph, "NUTCreate=TRUE", "VexnarCreate=TRUE"}), "");
  ASSERT_TRUE(h.g->NUT);
  EXPECT_EQ(h.g->NUT->DicNames().Count(), 1);
  ASSERT_TRUE(h.g->Vexnar_NUT);
  EXPECT_EQ(h.g->Vexnar_NUT->DicNames().Count(), 0);
}

}  // namespace
}  // namespace pipeline
