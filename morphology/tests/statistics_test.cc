#include "morphology/statistics.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"

namespace morphology {
namespace {

using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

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
      {{"A", "B"}, -1, 1, "lbl  X:  b1\n"}, {{"B", "A"}, -1, 2, "lbl  X:  a1 a2\n"},
      {{"B", "Z"}, -1, 1, "lbl  X:  b1\n"}, {{"B"}, -2, 1, "lbl . X:  b2\n"},
      {{"C"}, 2, 1, "X . lbl:  c1\n"},      {{"Z"}, 1, 0, "X  lbl: \n"},
      {{"C"}, 3, 0, "X .. lbl: \n"},        {{"A"}, 0, 0, "lbl  X: \n"},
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

// The look-up by ids answers what get() answers, also after the table
// changes under it.
TEST(StatisticsTest, IdLookUpAgreesWithGet) {
  Statistics stat;
  stat.add("K", "A", -1, "");
  stat.add("K", "A", -1, "");
  stat.add("K", "B", -1, "");
  stat.add("K", "B", 2, "");
  stat.add("L", "A", 1, "");
  const std::vector<std::vector<std::string>> names = {{},         {"A"},      {"B"}, {"A", "B"},
                                                       {"B", "A"}, {"B", "X"}, {"X"}, {"K"}};
  auto ids = [&](const std::vector<std::string>& strings) {
    std::vector<uint32_t> out;
    for (const std::string& s : strings) out.push_back(stat.findId(s));
    return out;
  };
  auto agree = [&] {
    for (const char* key : {"K", "L", "M", "A", "X"}) {
      for (int position : {-3, -2, -1, 0, 1, 2, 3}) {
        for (const auto& n : names) {
          SCOPED_TRACE(std::string(key) + " " + std::to_string(position));
          EXPECT_EQ(stat.get(key, n, position), stat.get(stat.findId(key), ids(n), position));
        }
      }
    }
  };
  agree();
  EXPECT_EQ(Statistics::kNoId, stat.findId("X"));
  EXPECT_NE(Statistics::kNoId, stat.findId("A"));                 // a name only
  EXPECT_EQ(2, stat.get(stat.findId("K"), ids({"B", "A"}), -1));  // the last present
  stat.add("K", "X", -1, "");
  stat.add("M", "A", 1, "");
  agree();
  EXPECT_EQ(1, stat.get(stat.findId("K"), ids({"B", "X"}), -1));
  // An entry counted 0 is present all the same: as the last one it wins.
  stat.Parse(stat.Serialize() + "N\n\n A 7 B 0\n\n\n");
  agree();
  EXPECT_EQ(7, stat.get(stat.findId("N"), ids({"A"}), -1));
  EXPECT_EQ(0, stat.get(stat.findId("N"), ids({"A", "B"}), -1));
  stat.Parse("");
  agree();
  EXPECT_EQ(Statistics::kNoId, stat.findId("K"));
  // A table moved from after a look-up still answers consistently (it
  // builds its look-up form afresh), the table moved to like the original.
  stat.add("K", "A", -1, "");
  EXPECT_EQ(1, stat.get(stat.findId("K"), ids({"A"}), -1));
  Statistics moved = std::move(stat);
  EXPECT_EQ(1, moved.get(moved.findId("K"), std::vector<uint32_t>{moved.findId("A")}, -1));
  agree();
}

// A table of many keys and names filled at random against a plain
// reference count kept beside it: every key, position and list of names
// gives the same count by strings and by ids. The tables are of one word of
// name bits a row, of several, and too large for bits (searched instead).
TEST(StatisticsTest, IdLookUpAgreesWithAReferenceCount) {
  struct Size {
    int keys, strings, adds, keysAsked;
  };
  for (const Size size :
       {Size{40, 60, 3000, 62}, Size{150, 300, 20000, 60}, Size{3000, 3000, 60000, 40}}) {
    SCOPED_TRACE(size.strings);
    std::mt19937 random(20261217);
    const int kStrings = size.strings;
    auto string = [](int i) { return Cp("ф") + std::to_string(i); };
    Statistics stat;
    std::map<std::tuple<std::string, int, std::string>, int> reference;
    // Every string a key at least once, so that the table has them all.
    for (int i = 0; i < size.keys; ++i) stat.add(string(i), string(i % kStrings), 0, "");
    for (int i = 0; i < size.adds; ++i) {
      const std::string key = string(static_cast<int>(random() % size.keys));
      const std::string name = string(static_cast<int>(random() % kStrings));
      const int position = static_cast<int>(random() % 7) - 3;
      stat.add(key, name, position, "");
      if (position != 0 && position >= -2 && position <= 2) ++reference[{key, position, name}];
    }
    for (int k = 0; k < size.keysAsked; ++k) {
      const std::string key = string(k * (size.keys / size.keysAsked + 1));
      for (int position = -3; position <= 3; ++position) {
        for (int trial = 0; trial < 20; ++trial) {
          std::vector<std::string> names;
          std::vector<uint32_t> ids;
          for (size_t n = random() % 5; n > 0; --n) {
            names.push_back(string(static_cast<int>(random() % (kStrings + 5))));
            ids.push_back(stat.findId(names.back()));
          }
          int expected = 0;
          for (const std::string& name : names) {
            auto it = reference.find({key, position, name});
            if (it != reference.end()) expected = it->second;
          }
          SCOPED_TRACE(key + " " + std::to_string(position) + " " + std::to_string(trial));
          EXPECT_EQ(expected, stat.get(key, names, position));
          EXPECT_EQ(expected, stat.get(stat.findId(key), ids, position));
        }
      }
    }
  }
}

// A table read back from its file answers by ids before its entries and
// examples are parsed, exactly as the table it was written from; asked for
// them, or changed, it behaves as that table too.
TEST(StatisticsTest, LoadedTextAnswersAsTheTableItWasWrittenFrom) {
  std::mt19937 random(20261218);
  auto string = [](int i) {
    return i % 7 == 0 ? "|" + std::to_string(i) : Cp("ж") + std::to_string(i);
  };
  Statistics table;
  for (int i = 0; i < 4000; ++i) {
    const int position = static_cast<int>(random() % 5) - 2;
    table.add(string(static_cast<int>(random() % 50)), string(static_cast<int>(random() % 70)),
              position, "ex [" + std::to_string(i) + "]");
  }
  table.add("ONLY", "N", 0, "");  // a key with four empty lines
  // (An empty example alone does not come back from the file: not used.)
  const std::string text = table.Serialize();
  auto ids = [](const Statistics& stat, const std::vector<std::string>& strings) {
    std::vector<uint32_t> out;
    for (const std::string& s : strings) out.push_back(stat.findId(s));
    return out;
  };
  auto agree = [&](const Statistics& loaded) {
    for (int k = -1; k < 52; ++k) {
      const std::string key = k < 0 ? "ONLY" : string(k);
      for (int position = -3; position <= 3; ++position) {
        for (int trial = 0; trial < 8; ++trial) {
          std::vector<std::string> names;
          for (size_t n = random() % 4; n > 0; --n)
            names.push_back(string(static_cast<int>(random() % 75)));
          SCOPED_TRACE(key + " " + std::to_string(position));
          EXPECT_EQ(table.get(table.findId(key), ids(table, names), position),
                    loaded.get(loaded.findId(key), ids(loaded, names), position));
        }
      }
    }
  };
  Statistics loaded;
  loaded.Parse(text);
  EXPECT_FALSE(loaded.empty());
  agree(loaded);
  Statistics copy = loaded;  // still unparsed
  EXPECT_EQ(text, loaded.Serialize());
  EXPECT_EQ(table.groups().at(string(1)).maps[2].size(),
            copy.groups().at(string(1)).maps[2].size());
  // Moved from before its entries were parsed: an empty table.
  Statistics moved = std::move(copy);
  EXPECT_EQ(text, moved.Serialize());
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved from, then reused
  EXPECT_EQ(Statistics::kNoId, copy.findId(string(1)));
  copy.add("K", "N", 1, "");
  EXPECT_EQ(1, copy.get(copy.findId("K"), ids(copy, {"N"}), 1));
  // Changed after loading: the look-up form follows the change.
  Statistics changed;
  changed.Parse(text);
  for (Statistics* s : {&table, &changed}) {
    s->add(string(3), string(71), -1, "");
    s->add(string(3), string(1), 2, "");
    s->add("NEW", string(2), 1, "");
  }
  agree(changed);
  EXPECT_EQ(table.Serialize(), changed.Serialize());
  Statistics none;
  none.Parse("");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Statistics::kNoId, none.findId("|I"));
}

// A file not in the order the table writes is read as before: of a name
// repeated on a line the first counts, of a repeated key the last block.
TEST(StatisticsTest, TextOutOfOrderKeepsTheFirstNameAndTheLastKey) {
  struct Case {
    const char* text;
    const char* key;
    std::vector<std::string> names;
    int position;
    int count;
  };
  const Case cases[] = {
      {"A\n\n B 2 B 5\n\n\n", "A", {"B"}, -1, 2},
      {"A\n\n C 1 B 2\n\n\n", "A", {"B"}, -1, 2},
      {"A\n\n C 1 B 2\n\n\n", "A", {"B", "C"}, -1, 1},
      {"B\n\n X 1\n\n\nA\n X 3\n\n\n\n", "A", {"X"}, -2, 3},
      {"B\n\n X 1\n\n\nA\n X 3\n\n\n\n", "B", {"X"}, -1, 1},
      {"A\n\n X 1\n\n\nA\n\n\n X 4\n\n", "A", {"X"}, -1, 0},
      {"A\n\n X 1\n\n\nA\n\n\n X 4\n\n", "A", {"X"}, 1, 4},
      {"A\n\n X 1\n\n\nB\n\n\n Y 6 X 2\n\n", "B", {"Y", "X"}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Statistics stat;
    stat.Parse(c.text);
    std::vector<uint32_t> ids;
    for (const std::string& name : c.names) ids.push_back(stat.findId(name));
    EXPECT_EQ(c.count, stat.get(stat.findId(c.key), ids, c.position));
    EXPECT_EQ(c.count, stat.get(c.key, c.names, c.position));
  }
}

}  // namespace
}  // namespace morphology
