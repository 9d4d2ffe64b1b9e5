#include "morphology/statistics.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "morphology/tests/temp_dir.h"

namespace morphology {
namespace {

using core::Cp;
using testing::ReadFile;
using testing::TempDir;

TEST(StatisticsTest, AddCountsAndKeepsFiveExamples) {
  Statistics stat;
  for (int i = 1; i <= 6; ++i) stat.add("K", "N", 1, "ex" + std::to_string(i));
  const SStatValue& v = stat.groups().at("K").maps[SStatGroup::Slot(1)].at("N");
  EXPECT_EQ(6, v.count);
  EXPECT_EQ((std::vector<std::string>{"ex1", "ex2", "ex3", "ex4", "ex5"}), v.examples);
  // A position outside the four creates the group only.
  stat.add("Other", "N", 3, "x");
  ASSERT_EQ(1u, stat.groups().count("Other"));
  for (const auto& m : stat.groups().at("Other").maps) EXPECT_TRUE(m.empty());
}

TEST(StatisticsTest, GoldenFileWithPositionOrderAndBrackets) {
  Statistics stat;
  stat.add(Cp("гв"), "|.", 1, "a(b) c");
  stat.add(Cp("гв"), "|.", 1, "x [y] z");
  stat.add(Cp("гв"), "|B", -1, "");  // empty example is kept while counting
  stat.add(Cp("гв"), "|,", -2, "p");
  stat.add(Cp("гв"), "|,", -2, "q");
  stat.add(Cp("гв"), "AA", -2, "r");
  stat.add("|B", Cp("гв"), 2, "s");
  const std::string expected =
      "|B\n"
      "\n"
      "\n"
      "\n" +
      Cp(" гв") + " 1[s]\n" + Cp("гв") +
      "\n"
      " AA 1[r] |, 2[p[q]\n"
      " |B 1[]\n"
      " |. 2[a(b) c[x (y) z]\n"
      "\n";
  EXPECT_EQ(expected, stat.Serialize());
}

TEST(StatisticsTest, RoundTripIsByteForByte) {
  TempDir dir;
  Statistics stat;
  stat.add(Cp("ЖРЕДИМ"), Cp("|,"), -1, Cp("кошка(ЖРЕДИМ) , (|,)"));
  stat.add(Cp("ЖРЕДИМ"), Cp("|,"), -1, Cp("мышка[ЖР]"));
  stat.add(Cp("ЖРЕДИМ"), Cp("СРЕДРДi"), 2, Cp("дом ... кошки"));
  stat.add("|E", "|.", -1, "");
  stat.add("|E", "|.", -1, "a");
  stat.add("|I", "|B", -2, "i");
  const std::string path = dir.path() + "/mistat_debug.txt";
  stat.saveToFile(path);
  const std::string first = ReadFile(path);
  ASSERT_EQ(stat.Serialize(), first);

  Statistics back;
  back.loadFromFile(path);
  back.saveToFile(path);
  EXPECT_EQ(first, ReadFile(path));
  // Brackets inside an example come back as parentheses.
  EXPECT_EQ(Cp("мышка(ЖР)"),
            back.groups().at(Cp("ЖРЕДИМ")).maps[SStatGroup::Slot(-1)].at(Cp("|,")).examples[1]);

  // Without examples the plain file is identical after a round trip too.
  stat.clearExamples();
  stat.saveToFile(path);
  const std::string plain = ReadFile(path);
  EXPECT_EQ(std::string::npos, plain.find('['));
  Statistics plainBack;
  plainBack.loadFromFile(path);
  EXPECT_EQ(plain, plainBack.Serialize());
}

TEST(StatisticsTest, LoadsExamplesAsWritten) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::string, int>> counts;
    std::vector<std::vector<std::string>> examples;
  };
  const Case cases[] = {
      {"", {}, {}},
      {" A 3", {{"A", 3}}, {{}}},
      {" A 3[]", {{"A", 3}}, {{}}},
      {" A 3[x y[z] B 1", {{"A", 3}, {"B", 1}}, {{"x y", "z"}, {}}},
      {" A 3[x[[y", {{"A", 3}}, {{"x", "", "y"}}},
      {" A -2 B 7", {{"A", -2}, {"B", 7}}, {{}, {}}},
      // A count that is not a number ends the line; what came before stays.
      {" A 1 B zz C 3", {{"A", 1}}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Statistics stat;
    stat.Parse("KEY\n\n" + c.line + "\n\n\n");
    const auto& entries = stat.groups().at("KEY").maps[SStatGroup::Slot(-1)];
    ASSERT_EQ(c.counts.size(), entries.size());
    size_t i = 0;
    for (const auto& [name, value] : entries) {
      EXPECT_EQ(c.counts[i].first, name);
      EXPECT_EQ(c.counts[i].second, value.count);
      EXPECT_EQ(c.examples[i], value.examples);
      ++i;
    }
  }
}

TEST(StatisticsTest, LoadReplacesTheTableAndKeepsItWhenTheFileIsMissing) {
  TempDir dir;
  Statistics stat;
  stat.add("OLD", "N", 1, "");
  ::testing::internal::CaptureStderr();
  stat.loadFromFile(dir.path() + "/none.txt");
  EXPECT_EQ("Error opening file: " + dir.path() + "/none.txt\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(1u, stat.groups().count("OLD"));

  // A truncated file: the last group gets the lines there are.
  const std::string path = dir.Write("t.txt", "A\n\n B 2\n C 4\n\nD\n E 5");
  stat.loadFromFile(path);
  EXPECT_EQ(0u, stat.groups().count("OLD"));
  EXPECT_EQ(2, stat.get("A", {"B"}, -1));
  EXPECT_EQ(4, stat.get("A", {"C"}, 1));
  EXPECT_EQ(5, stat.get("D", {"E"}, -2));
  EXPECT_EQ(0, stat.get("D", {"E"}, -1));
}

TEST(StatisticsTest, SaveReportsAFolderThatCannotBeWritten) {
  TempDir dir;
  Statistics stat;
  ::testing::internal::CaptureStderr();
  stat.saveToFile(dir.path() + "/no/such/folder.txt");
  EXPECT_EQ("Error saving to: " + dir.path() + "/no/such/folder.txt\n",
            ::testing::internal::GetCapturedStderr());
}

TEST(StatisticsTest, GetTakesTheLastNamePresentAndExplains) {
  Statistics stat;
  stat.add("K", "A", -1, "a1");
  stat.add("K", "A", -1, "a2");
  stat.add("K", "B", -1, "b1");
  stat.add("K", "B", -2, "b2");
  stat.add("K", "C", 2, "c1");
  const std::string label = "lbl";
  struct Case {
    std::vector<std::string> names;
    int position;
    int count;
    std::string text;
  };
  const Case cases[] = {
      {{"A", "B"}, -1, 1, "lbl  X:  b1\n"},
      {{"B", "A"}, -1, 2, "lbl  X:  a1 a2\n"},
      {{"B", "Z"}, -1, 1, "lbl  X:  b1\n"},
      {{"B"}, -2, 1, "lbl . X:  b2\n"},
      {{"C"}, 2, 1, "X . lbl:  c1\n"},
      {{"Z"}, 1, 0, "X  lbl: \n"},
      {{"C"}, 3, 0, "X .. lbl: \n"},
      {{"A"}, 0, 0, "lbl  X: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = "old";
    EXPECT_EQ(c.count, stat.get("K", c.names, c.position, &text, &label));
    EXPECT_EQ(c.text, text);
  }
  std::string text = "old";
  EXPECT_EQ(0, stat.get("missing", {"A"}, -1, &text, &label));
  EXPECT_EQ("", text);
}

// The hashed counts answer what get() answers, also after the table
// changes under them.
TEST(StatisticsTest, HashedCountsAgreeWithGet) {
  Statistics stat;
  stat.add("K", "A", -1, "");
  stat.add("K", "A", -1, "");
  stat.add("K", "B", -1, "");
  stat.add("K", "B", 2, "");
  stat.add("L", "A", 1, "");
  const std::vector<std::vector<std::string>> names = {{}, {"A"}, {"B"}, {"A", "B"}, {"B", "A"},
                                                       {"B", "X"}, {"X"}};
  auto agree = [&] {
    for (const char* key : {"K", "L", "M"}) {
      const Statistics::Counts* counts = stat.findCounts(key);
      for (int position : {-3, -2, -1, 0, 1, 2, 3}) {
        for (const auto& n : names) {
          SCOPED_TRACE(std::string(key) + " " + std::to_string(position));
          EXPECT_EQ(stat.get(key, n, position), Statistics::get(counts, n, position));
        }
      }
    }
  };
  agree();
  EXPECT_EQ(2, Statistics::get(stat.findCounts("K"), {"B", "A"}, -1));  // the last present
  stat.add("K", "X", -1, "");
  stat.add("M", "A", 1, "");
  agree();
  EXPECT_EQ(1, Statistics::get(stat.findCounts("K"), {"B", "X"}, -1));
  stat.Parse(stat.Serialize() + "N\n\n A 7\n\n\n");
  agree();
  EXPECT_EQ(7, Statistics::get(stat.findCounts("N"), {"A"}, -1));
}

}  // namespace
}  // namespace morphology
