/*
 * Takes the dictionary automata through their whole path: keys go into a converter's prefix tree,
 * the tree is merged into a graph, the graph is saved as a binary file, and a reader loads that
 * file and answers look-ups. One pair of classes stores readings with its keys, the other only the
 * set of keys. Files written byte by byte fix the layout from both sides, and damaged ones fix the
 * error messages. A reader that already holds records refuses another load, which is why the image
 * cases take a fresh one each time. The output streams are captured because the messages are part
 * of what is tested.
 */
#include "morphology/direct_acyclic_graph.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/testing/temp_dir.h"
#include "morphology/dag_converter.h"
#include "morphology/dag_format.h"

namespace morphology {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// The two defaults appear in a stored reading as its last two bytes, 0x00 and 0x2D.
SMorphInfo MI(uint16_t deftong, uint16_t tail, uint16_t paradigm, uint8_t cut, char cls = 0,
              char mark = '-') {
  SMorphInfo mi;
  mi.deftong = deftong;
  mi.tail = tail;
  mi.paradigm = paradigm;
  mi.cutLength = cut;
  mi.classLetter = cls;
  mi.mark = mark;
  return mi;
}

// The brackets keep the readings apart, so a comparison of strings also checks their number and
// order, and no readings give "".
std::string Text(const std::vector<SMorphInfo>& v) {
  std::ostringstream os;
  for (const SMorphInfo& mi : v) os << '[' << mi << ']';
  return os.str();
}

// The length of the matched prefix stands before the bracket: a reading found after two bytes
// begins with "2[".
std::string Text(const std::vector<std::pair<SMorphInfo, int>>& v) {
  std::ostringstream os;
  for (const auto& [mi, len] : v) os << len << '[' << mi << ']';
  return os.str();
}

const SMorphInfo kR1 = MI(1, 2, 3, 1);
// The two bytes of 0x0102 differ, so the stored form 02 01 shows that numbers are written low byte
// first.
const SMorphInfo kR2 = MI(0x0102, 0, 0, 0, 'g', '=');

// Keys "AB" and "AC" share the leaf of reading r1, "C" has r2. Records, in
// file order: #0 leaf r1, #1 node A (B->0, C->0), #2 leaf r2, #3 root
// (A->1, C->2).
const std::string kThreeKeyBin = std::string(
    "\x00\x00\x01\x00"
    "\x01\x00\x02\x00\x03\x00\x01\x00\x2D"
    "\x02\x00\x00\x00"
    "B\x00\x00\x00\x00"
    "C\x00\x00\x00\x00"
    "\x00\x00\x01\x00"
    "\x02\x01\x00\x00\x00\x00\x00\x67\x3D"
    "\x02\x00\x00\x00"
    "A\x01\x00\x00\x00"
    "C\x02\x00\x00\x00",
    13 + 14 + 13 + 14);

// A record is a head of four bytes (number of edges, number of readings), then five bytes an edge
// (label, number of the child) and nine bytes a reading. That gives 4 + 9 = 13 for a leaf with one
// reading and 4 + 2 * 5 = 14 for a node with two edges. Children come before their parent, so the
// root is the last record.
TEST(DagConverterTest, ThreeKeysGiveTheHandComputedFile) {
  TempDir dir;
  CDirectAcyclicGraphConverter conv;
  // The keys go in out of order on purpose: the file depends on the order of the labels, not on
  // that of the insertions. The second member of the result tells whether the reading was new.
  EXPECT_TRUE(conv.insertToPrefixTree({"C", kR2}).second);
  EXPECT_TRUE(conv.insertToPrefixTree({"AC", kR1}).second);
  EXPECT_TRUE(conv.insertToPrefixTree({"AB", kR1}).second);
  ::testing::internal::CaptureStdout();
  // The tree has five nodes (root, A, AB, AC, C); the equal leaves of AB and AC become one, which
  // leaves four.
  conv.convertPrefixTreeToGraph();
  EXPECT_EQ("Prefix tree successfully converted; nodes: 4\n",
            ::testing::internal::GetCapturedStdout());
  const std::string path = dir.path() + "/three.bin";
  conv.saveToBinaryFile(path);
  EXPECT_EQ(kThreeKeyBin, ReadFile(path));

  ::testing::internal::CaptureStderr();
  // A second conversion does no more here than report on the error stream, not on the standard
  // output where the first one reported.
  conv.convertPrefixTreeToGraph();
  EXPECT_EQ("Prefix tree was already converted\n", ::testing::internal::GetCapturedStderr());
}

TEST(DirectAcyclicGraphTest, LookupsOnTheThreeKeyFile) {
  TempDir dir;
  CDirectAcyclicGraph dag;
  dag.loadFromBinaryFile(dir.Write("three.bin", kThreeKeyBin));
  ASSERT_TRUE(dag.HasRoot());
  EXPECT_EQ(4u, dag.NodeCount());
  const std::string r1 = "[" + [] {
    std::ostringstream o;
    o << kR1;
    return o.str();
  }() + "]";
  const std::string r2 = "[" + [] {
    std::ostringstream o;
    o << kR2;
    return o.str();
  }() + "]";
  struct Case {
    std::string key, exact, maxPartial;
  } cases[] = {
      {"AB", r1, ""}, {"AC", r1, ""},  {"C", r2, ""},    {"A", "", ""},
      {"", "", ""},   {"ABX", "", r1},  // the longest shorter prefix with readings
      {"CA", "", r2}, {"Z", "", ""},   {"\xC0", "", ""}, {"AD", "", ""},
  };
  // "A" is a node on the way to "AB" but has no readings, so it finds nothing, just like a missing
  // key. The partial match looks at shorter prefixes only: "AB" gives nothing although the key
  // itself has a reading, while "CA" falls back to "C".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.exact, Text(dag.findExactMatch(c.key)));
    EXPECT_EQ(c.maxPartial, Text(dag.findMaxPartialMatch(c.key)));
  }
  std::ostringstream o;
  o << "2[" << kR1 << "]";
  // The walk passes "A", which has no readings, takes "AB" at length 2 and stops because no edge C
  // leaves that node.
  EXPECT_EQ(o.str(), Text(dag.findAllPartialMatch("ABC")));
  // B is a label below A only; a match has to start at the root.
  EXPECT_EQ("", Text(dag.findAllPartialMatch("B")));

  const std::string dump = dir.path() + "/three.txt";
  dag.saveToTextFile(dump);
  std::ostringstream want;
  // The dump expands the shared leaf again, one line for each key.
  want << "AB " << kR1 << "\nAC " << kR1 << "\nC " << kR2 << "\n";
  EXPECT_EQ(want.str(), ReadFile(dump));

  ::testing::internal::CaptureStderr();
  dag.loadFromBinaryFile(dir.path() + "/three.bin");
  EXPECT_EQ("Graph was already loaded\n", ::testing::internal::GetCapturedStderr());
}

TEST(DirectAcyclicGraphTest, RootReadingsAndSignedLabels) {
  // Cyrillic bytes are negative as signed bytes and sort before ASCII.
  CDirectAcyclicGraphConverter conv;
  // The empty key puts its reading on the root itself, so the root is a match of length 0 in the
  // look-ups below.
  conv.insertToPrefixTree({"", MI(7, 0, 0, 0)});
  conv.insertToPrefixTree({"\xC0\xC1", MI(1, 0, 0, 0)});
  conv.insertToPrefixTree({"\xC0", MI(2, 0, 0, 0)});
  conv.insertToPrefixTree({"A", MI(3, 0, 0, 0)});
  // Differs from an earlier reading only in paradigm: the same reading.
  EXPECT_FALSE(conv.insertToPrefixTree({"A", MI(3, 0, 9, 0)}).second);
  ::testing::internal::CaptureStdout();
  conv.convertPrefixTreeToGraph();
  ::testing::internal::GetCapturedStdout();
  TempDir dir;
  conv.saveToBinaryFile(dir.path() + "/x.bin");
  CDirectAcyclicGraph dag;
  dag.loadFromBinaryFile(dir.path() + "/x.bin");

  // The paradigm is printed beside the deftong to show which of two readings that count as the
  // same was kept: "A" must give 3/0, the one inserted first, and not 3/9.
  auto deftongs = [](const std::vector<SMorphInfo>& v) {
    std::string s;
    for (const SMorphInfo& mi : v)
      s += std::to_string(mi.deftong) + "/" + std::to_string(mi.paradigm) + " ";
    return s;
  };
  EXPECT_EQ("7/0 ", deftongs(dag.findExactMatch("")));
  // The empty key has no shorter prefix, so even the readings of the root are not returned.
  EXPECT_EQ("", deftongs(dag.findMaxPartialMatch("")));
  // No edge Q leaves the root, so the longest shorter prefix is the empty one, with the root's
  // reading.
  EXPECT_EQ("7/0 ", deftongs(dag.findMaxPartialMatch("Q")));
  EXPECT_EQ("3/0 ", deftongs(dag.findExactMatch("A")));
  EXPECT_EQ("2/0 ", deftongs(dag.findMaxPartialMatch("\xC0\xC1")));  // full key ignored
  // With a shortest length: the longest prefix of at least that many bytes.
  EXPECT_EQ("1/0 ", deftongs(dag.findMaxPartialMatch("\xC0\xC1\xC2", 2)));
  // The walk ends after \xC0 because no edge \xC2 follows. That prefix has length 1, enough for a
  // shortest length of 1 but not for the 2 asked for in the next line.
  EXPECT_EQ("2/0 ", deftongs(dag.findMaxPartialMatch("\xC0\xC2\xC2", 1)));
  EXPECT_EQ("", deftongs(dag.findMaxPartialMatch("\xC0\xC2\xC2", 2)));
  EXPECT_EQ("", deftongs(dag.findMaxPartialMatch("\xC0\xC1", 2)));  // no shorter prefix left
  // The matches come shortest first, and the root's reading is among them with length 0.
  auto all = dag.findAllPartialMatch("\xC0\xC1\xC2");
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(0, all[0].second);
  EXPECT_EQ(1, all[1].second);
  EXPECT_EQ(2, all[2].second);

  const std::string dump = dir.path() + "/x.txt";
  dag.saveToTextFile(dump);
  // A line is the key, a space and the reading, so the line of the empty key begins with the
  // space.
  const std::string text = ReadFile(dump);
  // Keys in ascending signed-byte order: "", "\xC0", "\xC0\xC1", "A".
  EXPECT_EQ(0u, text.find(" 0 7 "));
  EXPECT_LT(text.find("\xC0\xC1 "), text.find("A "));
}

// The tree of XA and YA has five nodes. With equal paradigms the two leaves merge, and then the
// nodes above them, now equal too, merge as well, leaving three. With paradigms 5 and 6 the leaves
// stay apart, and so do their parents. Merging is thus stricter than insertion, which ignores the
// paradigm when it compares the readings of one key.
TEST(DirectAcyclicGraphTest, EqualSubtreesMergeUnlessTheirParadigmsDiffer) {
  struct Case {
    uint16_t paradigm_y;
    size_t nodes;
  } cases[] = {
      {5, 3u},  // leaf, shared "A" node, root
      {6, 5u},  // one word's forms must never be read through the other's node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paradigm_y);
    CDirectAcyclicGraphConverter conv;
    conv.insertToPrefixTree({"XA", MI(1, 1, 5, 0)});
    conv.insertToPrefixTree({"YA", MI(1, 1, c.paradigm_y, 0)});
    ::testing::internal::CaptureStdout();
    conv.convertPrefixTreeToGraph();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.nodes, conv.NodeCount());
  }
}

TEST(DirectAcyclicGraphTest, TextFormRoundTripReadsALastLineWithoutLineEnd) {
  TempDir dir;
  std::ostringstream src;
  src << "\xCA\xCE\xD2 " << MI(4, 5, 6, 2, 'n', '=') << "\n"
      << "broken line\n"
      << "\xCA\xCE\xD2\xDB " << MI(1, 2, 3, 1);  // no line end
  const std::string path = dir.Write("src.txt", src.str());
  CDirectAcyclicGraphConverter conv;
  // The second argument makes the loader store the keys reversed, so the look-ups below spell them
  // from the last byte to the first. The malformed line in the middle must not end the loading, as
  // the key after it is looked up too.
  conv.loadPrefixTreeFromFile(path, true);
  ::testing::internal::CaptureStdout();
  conv.convertPrefixTreeToGraph();
  ::testing::internal::GetCapturedStdout();
  conv.saveToBinaryFile(dir.path() + "/r.bin");
  CDirectAcyclicGraph dag;
  dag.loadFromBinaryFile(dir.path() + "/r.bin");
  EXPECT_EQ(Text({MI(4, 5, 6, 2, 'n', '=')}), Text(dag.findExactMatch("\xD2\xCE\xCA")));
  EXPECT_EQ(Text({MI(1, 2, 3, 1)}), Text(dag.findExactMatch("\xDB\xD2\xCE\xCA")));

  // The tree dump before and the graph dump after conversion list the same.
  conv.savePrefixTreeToFile(dir.path() + "/after.txt");
  dag.saveToTextFile(dir.path() + "/bin.txt");
  EXPECT_EQ(ReadFile(dir.path() + "/after.txt"), ReadFile(dir.path() + "/bin.txt"));
}

TEST(DirectAcyclicGraphTest, DamagedFilesLeaveNoRoot) {
  // A whole record of 13 bytes, so a record put after it starts at address 13. Alone it is also
  // the valid file of the second load.
  const std::string leaf = std::string("\x00\x00\x01\x00", 4) + std::string(9, '\x01');
  struct Case {
    // The address in a message about a child is that of the child number inside the edge: 13 + 4
    // for the head + 1 for the label = 18, or 5 in the first record. The other messages give the
    // start of the record.
    std::string name, bytes, message;
    // True where the sound leaf comes before the damage: the reader has then taken in a record and
    // refuses another file. With the damage in record 0 it can still load one.
    bool secondLoadRefused;
  } cases[] = {
      {"child points forward",
       leaf + std::string("\x01\x00\x00\x00"
                          "A\x02\x00\x00\x00",
                          9),
       "Error loading DAG; node #1 (adress: 18 point to node #2\n", true},
      {"child points to itself",
       std::string("\x01\x00\x00\x00"
                   "A\x00\x00\x00\x00",
                   9),
       "Error loading DAG; node #0 (adress: 5 point to node #0\n", false},
      {"readings past the end", leaf + std::string("\x00\x00\x02\x00", 4) + std::string(9, 'x'),
       "Error loading DAG; node #1 (adress: 13) record cut short\n", true},
      {"head cut short", leaf + std::string("\x00\x00", 2),
       "Error loading DAG; node #1 (adress: 13) record cut short\n", true},
      {"too many edges", std::string("\x01\x01\x00\x00", 4) + std::string(257 * 5, '\0'),
       "Error loading DAG; node #0 (adress: 0) too many edges: 257\n", false},
  };
  // A child must have a smaller number than its parent, which rules out cycles, so pointing ahead
  // and pointing to itself are both errors. The last case has all 257 edges present in full, so it
  // is their number that is refused: a label is one byte and can take only 256 values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CDirectAcyclicGraph dag;
    ::testing::internal::CaptureStderr();
    dag.loadFromBinaryFile(dir.Write("bad.bin", c.bytes));
    EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr());
    // After a failed load the look-ups must still be callable and find nothing.
    EXPECT_FALSE(dag.HasRoot());
    EXPECT_TRUE(dag.findExactMatch("A").empty());
    EXPECT_TRUE(dag.findAllPartialMatch("A").empty());
    EXPECT_TRUE(dag.findMaxPartialMatch("AA").empty());
    ::testing::internal::CaptureStderr();
    // The same object is used again on purpose, to see what the failed load left behind.
    dag.loadFromBinaryFile(dir.Write("good.bin", leaf));
    const std::string second = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.secondLoadRefused, second == "Graph was already loaded\n") << second;
  }
}

// The prepared image answers as its file does, and is taken only when it is
// whole and made from the very file beside it; otherwise the file is read,
// with the reason said.
TEST(DirectAcyclicGraphTest, PreparedImageIsTakenOnlyWhenItFitsItsFile) {
  TempDir dir;
  const std::string path = dir.Write("three.bin", kThreeKeyBin);
  // Puts the sizes and the results of all three look-ups into one string, so a single comparison
  // shows whether two automata behave alike. The keys include hits, misses, the empty key and keys
  // longer than a stored one.
  const auto answers = [](const CDirectAcyclicGraph& dag) {
    std::string out = std::to_string(dag.NodeCount()) + " " + std::to_string(dag.ArenaBytes());
    for (const char* key : {"AB", "AC", "C", "A", "", "ABX", "CA", "Z", "\xC0"})
      out += "|" + Text(dag.findExactMatch(key)) + Text(dag.findMaxPartialMatch(key)) +
             Text(dag.findAllPartialMatch(key));
    return out;
  };
  CDirectAcyclicGraph read;
  read.loadFromBinaryFile(path);
  ASSERT_FALSE(read.Mapped());
  const std::string want = answers(read);
  // The image is written to the given path with ".img" added, the place where a later load of that
  // path looks for it.
  ASSERT_TRUE(read.WriteImage(path));
  const std::string image = ReadFile(path + ".img");
  // The arena after the header takes exactly as many bytes as the file itself.
  ASSERT_EQ(kThreeKeyBin.size() + 36, image.size());  // a 36-byte header

  ::testing::internal::CaptureStderr();
  CDirectAcyclicGraph mapped;
  mapped.loadFromBinaryFile(path);
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(mapped.Mapped());
  EXPECT_EQ(want, answers(mapped));
  EXPECT_FALSE(mapped.WriteImage(path + "2"));  // an image is made from the file only

  // The file changed after the image was made, at the same size: its own
  // readings, not the image's. (kR1's paradigm number, 3, becomes 4.)
  std::string changed = kThreeKeyBin;
  // Offset 8 is the low byte of the first reading's paradigm: 4 bytes of head, 2 of deftong and 2
  // of tail come before it.
  ASSERT_EQ('\x03', changed[8]);
  changed[8] = '\x04';
  CDirectAcyclicGraph fresh;
  // No image lies beside this copy, so its answers come from the changed file alone.
  fresh.loadFromBinaryFile(dir.Write("changed.bin", changed));
  const std::string want_changed = answers(fresh);
  // If the answers were the same, the stale case below could not tell the file's readings from the
  // image's.
  ASSERT_NE(want, want_changed);
  const std::string prefix = "Dictionary image " + path + ".img not used (";
  const std::string suffix = "): " + path + " is read instead\n";
  struct Case {
    const char* name;
    // An empty answers field skips the comparison of look-ups. The file with one byte too many
    // uses it, because that byte is not a whole record and only the refusal of the image matters
    // there.
    std::string file, image, reason, answers;
  } cases[] = {
      {"stale", changed, image, "made from another file", want_changed},
      {"file one byte longer", kThreeKeyBin + "x", image, "made from another file", ""},
      {"arena damaged", kThreeKeyBin, image.substr(0, image.size() - 1) + "\x01", "damaged", want},
      {"arena cut short", kThreeKeyBin, image.substr(0, image.size() - 5), "damaged", want},
      {"header cut short", kThreeKeyBin, image.substr(0, 30), "not an image", want},
      {"empty", kThreeKeyBin, "", "not an image", want},
      {"another kind", kThreeKeyBin, image.substr(0, 8) + '\x03' + image.substr(9),
       "another kind of automaton", want},
  };
  // The cases go from the fit between image and file to the image itself: a damaged arena, a short
  // one, a header cut at 30 of its 36 bytes, no bytes at all, and a changed byte 8, which tells
  // the kind of automaton.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are overwritten under the same names, since the image is looked for beside the
    // path and the path is part of the message.
    dir.Write("three.bin", c.file);
    dir.Write("three.bin.img", c.image);
    CDirectAcyclicGraph dag;
    ::testing::internal::CaptureStderr();
    dag.loadFromBinaryFile(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Only the start is compared, because the file that is read instead may add a message of its
    // own.
    EXPECT_EQ(0u, said.find(prefix + c.reason + suffix)) << said;
    EXPECT_FALSE(dag.Mapped());
    if (!c.answers.empty()) {
      EXPECT_EQ(c.answers, answers(dag));
    }
  }

  // An image without its file: the file's own message, nothing loaded.
  dir.Write("gone.bin.img", image);
  CDirectAcyclicGraph alone;
  ::testing::internal::CaptureStderr();
  alone.loadFromBinaryFile(dir.path() + "/gone.bin");
  EXPECT_EQ("Error occurred opening file: " + dir.path() + "/gone.bin\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(alone.HasRoot());

  // A key set refuses the image of a reading automaton made from its file.
  dir.Write("three.bin", kThreeKeyBin);
  dir.Write("three.bin.img", image);
  // Heads differ between the two kinds, three bytes in a key set and four with readings, so one
  // cannot use the other's image. What reading the file itself then gives is not checked here.
  CCommonDirectAcyclicGraph keys;
  ::testing::internal::CaptureStderr();
  keys.loadFromBinaryFile(path);
  EXPECT_EQ(0u, ::testing::internal::GetCapturedStderr().find(prefix + "another kind"));
  EXPECT_FALSE(keys.Mapped());
}

TEST(DirectAcyclicGraphTest, MissingAndEmptyFiles) {
  TempDir dir;
  CDirectAcyclicGraph dag;
  ::testing::internal::CaptureStderr();
  dag.loadFromBinaryFile(dir.path() + "/none.bin");
  EXPECT_EQ("Error occurred opening file: " + dir.path() + "/none.bin\n",
            ::testing::internal::GetCapturedStderr());
  // The same reader goes on after the missing file. A file without records gives no root, and even
  // the empty key, which would end at the root, finds nothing.
  dag.loadFromBinaryFile(dir.Write("empty.bin", ""));
  EXPECT_FALSE(dag.HasRoot());
  EXPECT_TRUE(dag.findExactMatch("").empty());
}

TEST(KeySetTest, PrefixesFileAndLookups) {
  TempDir dir;
  CCommonDirectAcyclicGraphConverter conv;
  // Keys are separated by any blanks, here a space, a line end and a tab, and the last one needs
  // nothing after it.
  conv.loadPrefixTreeFromFile(dir.Write("pre.txt", "\xCF\xD0\xC8 \xCF\xD0\n\t\xCF\xC5\xD0\xC5"));
  ::testing::internal::CaptureStdout();
  conv.convertPrefixTreeToGraph();
  ::testing::internal::GetCapturedStdout();
  conv.saveToBinaryFile(dir.path() + "/pre.bin");
  CCommonDirectAcyclicGraph set;
  set.loadFromBinaryFile(dir.path() + "/pre.bin");
  ASSERT_TRUE(set.HasRoot());
  // A key set has no readings to return, so the result is the lengths of the stored prefixes,
  // shortest first: two bytes and three bytes of this word.
  EXPECT_EQ((std::vector<int>{2, 3}), set.findAllPartialMatch("\xCF\xD0\xC8\xCD\xC5\xD1"));
  // The whole key counts as a prefix of itself here, unlike in findMaxPartialMatch.
  EXPECT_EQ((std::vector<int>{4}), set.findAllPartialMatch("\xCF\xC5\xD0\xC5"));
  // \xCF is a node shared by all three keys but not marked final, so it is no match.
  EXPECT_TRUE(set.findAllPartialMatch("\xCF").empty());
  set.saveToTextFile(dir.path() + "/pre.out");
  // The second byte decides the order: \xC5 sorts before \xD0. A key comes before the longer keys
  // that begin with it.
  EXPECT_EQ("\xCF\xC5\xD0\xC5\n\xCF\xD0\n\xCF\xD0\xC8\n", ReadFile(dir.path() + "/pre.out"));

  // One key "A": a leaf marked final and a root with one edge.
  EXPECT_EQ(std::string("\x00\x00\x01"
                        "\x01\x00\x00"
                        "A\x00\x00\x00\x00",
                        11),
            [&] {
              CCommonDirectAcyclicGraphConverter one;
              one.insertToPrefixTree("A");
              ::testing::internal::CaptureStdout();
              one.convertPrefixTreeToGraph();
              ::testing::internal::GetCapturedStdout();
              // The expected 11 bytes are two heads of three bytes (number of edges, final mark)
              // and one edge of five.
              one.saveToBinaryFile(dir.path() + "/one.bin");
              return ReadFile(dir.path() + "/one.bin");
            }());

  // A final root reports length 0 for every key.
  CCommonDirectAcyclicGraph rootFinal;
  // Three bytes are a complete key set: a root without edges, marked final, which holds just the
  // empty key.
  rootFinal.loadFromBinaryFile(dir.Write("root.bin", std::string("\x00\x00\x01", 3)));
  EXPECT_EQ((std::vector<int>{0}), rootFinal.findAllPartialMatch("XYZ"));

  CCommonDirectAcyclicGraph bad;
  ::testing::internal::CaptureStderr();
  // The address is 4 and not 5 as in the automaton with readings, because the head is one byte
  // shorter: 3 + 1 for the label.
  bad.loadFromBinaryFile(dir.Write("bad.bin", std::string("\x01\x00\x00"
                                                          "A\x00\x00\x00\x00",
                                                          8)));
  EXPECT_EQ("Error loading DAG; node #0 (adress: 4) point to node #0\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(bad.HasRoot());
}

}  // namespace
}  // namespace morphology
