#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "builder/first_index.h"
#include "builder/pos_file_format.h"
#include "builder/proc_list_format.h"
#include "builder/tests/first_index_fixture.h"
#include "builder/tests/sample_fixture.h"
#include "core/coding.h"
#include "core/stream.h"
#include "core/zip_file.h"
#include "index/doc_data_fields.h"
#include "index/doc_data_format.h"

namespace builder {
namespace {

using test_util::Join;

// (type, name, pos, sent) of every occurrence, per document.
using TOccs = std::map<int64_t, std::vector<std::string>>;

std::string Occ(int type, const std::string& name, int pos, int sent) {
  return std::to_string(type) + ":" + name + ":" + std::to_string(pos) + ":" + std::to_string(sent);
}

class SampleDocTest : public test_util::FirstIndexFixture {
 protected:
  static void SetUpTestSuite() {
    if (test_util::SampleDocs().empty()) return;
    dir_s_ = new core::testing::TempDir();
    set_ = new test_util::TSampleSet(test_util::MakeSampleArchives(dir_s_->path(), 120, 3));
  }
  static void TearDownTestSuite() {
    delete set_;
    delete dir_s_;
    set_ = nullptr;
  }
  void SetUp() override {
    if (set_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
    Open({"FEAT_HDR_INFO=100,TITLE,title,0", "FEAT_HDR_INFO=101,DATE,date,0,,D",
          "HDR_DOC_FIELD=title"});
    fi_->TEST_SetFeatTableSize(1 << 16, 1 << 17);
    Begin();
  }
  // Decoded position file of zone 0 by document.
  TOccs Decoded() {
    fi_->SavePoss(-1);
    const auto names = Names();
    const std::string bytes = core::testing::ReadFile(dir_ / "et1doc_feats.txt.z0");
    TOccs out;
    const char* p = bytes.data();
    std::vector<idx::TFeatPosInfo> group;
    while (p < bytes.data() + bytes.size()) {
      if (!DecodePosGroup(&p, bytes.data() + bytes.size(), &group)) {
        ADD_FAILURE() << "torn group";
        break;
      }
      for (const idx::TFeatPosInfo& r : group)
        out[r.DocId].push_back(Occ(r.FeatType, names.at({r.FeatType, r.FeatId}), r.Pos, r.SentNum));
    }
    for (auto& [doc, v] : out) std::sort(v.begin(), v.end());
    return out;
  }
  static core::testing::TempDir* dir_s_;
  static test_util::TSampleSet* set_;
};

core::testing::TempDir* SampleDocTest::dir_s_ = nullptr;
test_util::TSampleSet* SampleDocTest::set_ = nullptr;

TEST_F(SampleDocTest, PreIndexTextsDecodeBackToTheirOccurrences) {
  TArchiveSlots z(fi_->FeatTypeConf().FileFeatCnt());
  std::string date_name = core::FormatDateTime("yyyy-mm-dd hh:nn:ss", fi_->LoadSessionDate);
  TOccs want;
  int64_t shift_count = 0;
  for (size_t i = 0; i < set_->docs.size(); ++i) {
    const test_util::TSampleDoc& d = set_->docs[i];
    TDocFileListItem item;
    item.DocId = d.id;
    fi_->AddDoc(0, d.id, 0);
    const std::string path = set_->list_lines[i].substr(set_->list_lines[i].find('\t') + 1);
    fi_->ProcOneFileFromList(item, path, "", z, 0);
    ASSERT_EQ(item.Error, 0) << path;
    // Brute force over the pre-index text: every index line is one
    // occurrence, its name upper-cased, a double quote as &QUOT;.
    core::TStringList lines;
    lines.SetText(d.pre);
    int32_t max_pos = 0;
    bool in_index = false;
    for (int k = 0; k < lines.Count(); ++k) {
      const std::string& l = lines[k];
      if (l == "<index>") in_index = true;
      if (l.rfind("z\t", 0) == 0 && in_index) {
        std::vector<std::string> f;
        size_t a = 0;
        for (int n = 0; n < 6; ++n) {
          const size_t b = l.find_first_of("\t|", a);
          f.push_back(l.substr(a, b - a));
          a = b + 1;
        }
        const std::string sent = l.substr(l.rfind('|') + 1);
        std::string name = core::AnsiUpperCaseN(f[2]).substr(0, 2048);
        for (size_t q = name.find('"'); q != std::string::npos; q = name.find('"', q + 6))
          name.replace(q, 1, "&QUOT;");
        want[d.id].push_back(Occ(f[1] == "LEM" ? 10 : 30, name, std::stoi(f[5]), std::stoi(sent)));
      } else if (!in_index && l.find('\t') != std::string::npos) {
        const int32_t w = std::stoi(l.substr(0, l.find('\t')));
        if (w > max_pos) {
          max_pos = w;
          ++shift_count;
        }
      }
    }
    EXPECT_EQ(fi_->GetDocShift(static_cast<int64_t>(2 * i), 0).Count, max_pos);
    const std::string title =
        core::AnsiUpperCaseN(core::Trim(d.hdr.substr(6, d.hdr.find('\n') - 6))).substr(0, 2048);
    std::string quoted = title;
    for (size_t q = quoted.find('"'); q != std::string::npos; q = quoted.find('"', q + 6))
      quoted.replace(q, 1, "&QUOT;");
    if (!title.empty()) want[d.id].push_back(Occ(100, quoted, 1, 1));
    want[d.id].push_back(Occ(1, date_name, 1, 1));
    for (const char* f :
         {"17.12.2026", "$M2026.12", "$D2026.12.17", "$H2026.12.17 00", "$N2026.12.17 00:00"})
      want[d.id].push_back(Occ(101, f, 1, 1));
    // The Zud reader over the same text, as a document of its own.
    const int64_t fast_id = d.id + 100000;
    fi_->AddDoc(0, fast_id, 0);
    fi_->SetLastDocNamePath(d.member + "_fast", "/");
    std::string shift_data;
    fi_->ProcPreFileStrFast(fast_id, d.pre, fi_->ManualThesItems(), 0, &shift_data, 0);
    EXPECT_EQ(shift_data.empty(), max_pos == 0);
    for (const std::string& o : want[d.id])
      if (o.rfind("10:", 0) == 0 || o.rfind("30:", 0) == 0) want[fast_id].push_back(o);
  }
  shift_count *= 2;
  for (auto& [doc, v] : want) std::sort(v.begin(), v.end());
  EXPECT_EQ(Decoded(), want);
  fi_->SaveShifts(0);
  EXPECT_EQ(static_cast<int64_t>(core::testing::ReadFile(dir_ / "idx_shift_info.dat").size()),
            shift_count * 4);
}

TEST_F(SampleDocTest, TextsReadAheadForAnEarlierTableAreReadAgain) {
  // The workers find names in the table of the pass they read for. A pass
  // that reads a few documents of an archive leaves the next ones read
  // ahead; the next pass, with a table of its own, must not take their
  // ids. Its occurrences are those of a pass with nothing read ahead.
  const auto path = [&](size_t i) {
    return set_->list_lines[i].substr(set_->list_lines[i].find('\t') + 1);
  };
  const std::string archive = path(0).substr(0, path(0).rfind('/'));
  std::vector<size_t> docs;
  for (size_t i = 0; i < set_->docs.size() && path(i).rfind(archive + "/", 0) == 0; ++i)
    docs.push_back(i);
  ASSERT_GE(docs.size(), 30u);
  auto read = [&](TArchiveSlots& z, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      TDocFileListItem item;
      item.DocId = set_->docs[docs[k]].id;
      fi_->AddDoc(0, item.DocId, 0);
      fi_->ProcOneFileFromList(item, path(docs[k]), "", z, 0);
      ASSERT_EQ(item.Error, 0) << path(docs[k]);
    }
  };
  TArchiveSlots z(fi_->FeatTypeConf().FileFeatCnt());
  read(z, 0, 8);
  // Time for the workers to finish the blocks they started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fi_->EndPass();
  fi_->BeginPass();
  read(z, 0, docs.size());
  const std::vector<std::string> got = Occurrences();
  fi_->EndPass();
  fi_->BeginPass();
  TArchiveSlots fresh(fi_->FeatTypeConf().FileFeatCnt());
  read(fresh, 0, docs.size());
  const std::vector<std::string> want = Occurrences();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(SampleDocTest, CompanionOfAnotherArchiveIsNeverUsed) {
  // s3pre.zip holds a member named like one of s0pre.zip, and has no
  // header archive of its own.
  core::TZipFile zip;
  zip.AddFile("doc1.pre");
  zip.SetUncompressed(0, "<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n</index>\n");
  zip.SaveToFile(dir_ / "s3pre.zip");
  TArchiveSlots z(0);
  for (const std::string& path : {set_->list_lines[0].substr(set_->list_lines[0].find('\t') + 1),
                                  dir_ / "s3pre.zip/doc1.pre"}) {
    TDocFileListItem item;
    item.DocId = path.find("s3pre") != std::string::npos ? 99 : 1;
    fi_->AddDoc(0, item.DocId, 0);
    fi_->ProcOneFileFromList(item, path, "", z, 0);
    EXPECT_EQ(item.Error, 0);
  }
  const TOccs got = Decoded();
  ASSERT_TRUE(got.count(99));
  for (const std::string& o : got.at(99)) EXPECT_EQ(o.rfind("100:", 0), std::string::npos) << o;
  // The document's own occurrence and its load date, and no header.
  ASSERT_EQ(got.at(99).size(), 2u);
  EXPECT_EQ(got.at(99)[0], Occ(10, "X", 1, 1));
}

TEST_F(SampleDocTest, StoredTextsAreTheHtmlMembers) {
  // Every document stores its HTML member, read back by the index readers'
  // own code, whether the text was read ahead on a worker or in line: the
  // list holds every document twice, in archive order (mostly read ahead)
  // and then backwards (read in line), and both copies store the same
  // bytes. A page whose archive holds it in stored deflate blocks (no
  // shorter than the text) and one whose archive has no HTML archive
  // store their texts too.
  fi_->SaveDocTextToDat = true;
  core::TZipFile zip;
  zip.AddFile("lone.pre");
  zip.SetUncompressed(0, "<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n</index>\n");
  zip.SaveToFile(dir_ / "s9pre.zip");
  zip.SaveToFile(dir_ / "s8pre.zip");
  core::TZipFile html;
  html.CompressionLevel = core::TZipCompressionLevel::clNone;
  html.AddFile("lone.htm");
  const std::string stored_page = "<p>" + std::string(3000, 'w') + "</p>";
  html.SetUncompressed(0, stored_page);
  html.SaveToFile(dir_ / "s8htm.zip");
  std::vector<std::string> paths, texts;
  for (size_t i = 0; i < set_->docs.size(); ++i) {
    paths.push_back(set_->list_lines[i].substr(set_->list_lines[i].find('\t') + 1));
    texts.push_back(set_->docs[i].text);
  }
  paths.push_back(dir_ / "s9pre.zip/lone.pre");
  texts.emplace_back();
  paths.push_back(dir_ / "s8pre.zip/lone.pre");
  texts.push_back(stored_page);
  const size_t n = paths.size();
  for (size_t i = n; i-- > 0;) {
    paths.push_back(paths[i]);
    texts.push_back(texts[i]);
  }
  TArchiveSlots z(fi_->FeatTypeConf().FileFeatCnt());
  std::vector<int64_t> starts;
  for (size_t i = 0; i < paths.size(); ++i) {
    TDocFileListItem item;
    item.DocId = 1000 + static_cast<int64_t>(i);
    fi_->AddDoc(0, item.DocId, 0);
    fi_->ProcOneFileFromList(item, paths[i], "", z, 0);
    ASSERT_EQ(item.Error, 0) << paths[i];
    starts.push_back(fi_->GetDoc(fi_->DocCount() - 1).StrDataPos);
  }
  fi_->EndPass();
  const std::string data = core::testing::ReadFile(dir_ / "idx_docs_str.dat");
  // A record runs to the zero byte that opens the next record, or to the
  // closing one.
  auto record = [&](size_t i) {
    const size_t end = i + 1 < starts.size() ? static_cast<size_t>(starts[i + 1]) : data.size();
    return data.substr(static_cast<size_t>(starts[i]), end - static_cast<size_t>(starts[i]));
  };
  core::TMemoryStream stream(data);
  idx::TDocDataFields fields(fi_->ZoneCount(), true, false, nullptr);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i] + (i < n ? " in order" : " backwards"));
    fields.LoadFromStream(stream, starts[i], 1000 + static_cast<int64_t>(i), true,
                          static_cast<int32_t>(record(i).size()));
    EXPECT_TRUE(fields.GetDocText(0) == texts[i]);
    EXPECT_EQ(fields.GetRealDataLen(0, idx::kDocText), static_cast<int32_t>(texts[i].size()));
    if (i >= n) {
      EXPECT_TRUE(record(i) == record(2 * n - 1 - i));
    }
  }
}

TEST_F(SampleDocTest, ArchivesLoadedAheadChangeNothing) {
  // The next archive's archives and first blocks are read while the current
  // one is recorded, and taken only under the names the reader asks for.
  // Whatever the guess of the next archive (the list's next, another one,
  // one that does not exist, none), a pass writes the files of a pass that
  // loads every archive in line: with the pipeline's copy of the pages
  // ("a1win.zip") standing for an archive's own, an archive without HTML
  // or header archive, and one the list names but the disk lacks.
  fi_->SaveDocTextToDat = true;
  const std::string dir = dir_.path();
  const test_util::TSampleSet set = test_util::MakeSampleArchives(dir, 120, 4);
  std::vector<std::string> paths;
  for (const std::string& line : set.list_lines) paths.push_back(line.substr(line.find('\t') + 1));
  // s1's pages as the pipeline re-titled them; s2 without its companions.
  {
    core::TZipFile htm, win;
    htm.LoadFromFile(dir + "/s1htm.zip");
    for (int32_t i = 0; i < htm.GetCount(); ++i) {
      win.AddFile(htm.Files[static_cast<size_t>(i)].FileName);
      win.SetUncompressed(i, "<title>win</title>" + htm.GetUncompressed(i));
    }
    win.SaveToFile(dir + "/s1win.zip");
  }
  std::filesystem::remove(dir + "/s2htm.zip");
  std::filesystem::remove(dir + "/s2hdr.zip");
  paths.insert(paths.begin() + 60, dir + "/s7pre.zip/gone.pre");
  const auto archive_of = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  std::vector<std::string> order;  // archives in list order
  for (const std::string& p : paths)
    if (order.empty() || order.back() != archive_of(p)) order.push_back(archive_of(p));

  std::pair<int64_t, int64_t> taken_ahead;  // archives and blocks of the last pass
  const auto pass = [&](std::function<std::string(const std::string&)> guess) {
    // The lists a pass appends to start empty.
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.path().extension() != ".zip" && f.path().filename() != "feat_types.dat")
        std::filesystem::remove(f.path());
    fi_->BeginPass();
    TArchiveSlots z(fi_->FeatTypeConf().FileFeatCnt());
    z.archive_after = guess;
    std::vector<std::string> codes;
    for (size_t i = 0; i < paths.size(); ++i) {
      TDocFileListItem item;
      item.DocId = 1 + static_cast<int64_t>(i);
      fi_->AddDoc(0, item.DocId, 0);
      fi_->ProcOneFileFromList(item, paths[i], "", z, 0);
      codes.push_back(std::to_string(item.Error));
    }
    std::map<std::string, std::string> files{{"codes", Join(codes)},
                                             {"occurrences", Join(Occurrences())}};
    taken_ahead = {z.archives_taken_ahead, z.blocks_taken_ahead};
    fi_->EndPass();
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.path().extension() != ".zip" && f.path().filename() != "et1doc_feats.txt.z0")
        files[f.path().filename().string()] = core::testing::ReadFile(f.path().string());
    return files;
  };
  fi_->EndPass();
  const auto want = pass(nullptr);

  std::vector<std::string> codes(paths.size(), "0");
  codes[60] = std::to_string(kDocFileNotFound);
  ASSERT_EQ(want.at("codes"), Join(codes));
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>>
      guesses = {
          {"the list's next",
           [&](const std::string& a) {
             const auto it = std::find(order.begin(), order.end(), a);
             return it == order.end() || it + 1 == order.end() ? std::string() : *(it + 1);
           }},
          {"another archive",
           [&](const std::string& a) { return a == order[0] ? order[2] : order[0]; }},
          {"a missing one", [&](const std::string&) { return dir + "/s9pre.zip"; }},
          {"none", [](const std::string&) { return std::string(); }},
      };
  for (const auto& [label, guess] : guesses) {
    SCOPED_TRACE(label);
    // The right guess is used: over three changes of archive, some archive
    // and some first blocks come from the read-ahead. A load not begun by
    // the change is done in line, which a busy machine can make happen at
    // every change of a pass: the right guess gets a few passes, each of
    // which must write the same files.
    const bool right = std::string(label) == "the list's next";
    std::pair<int64_t, int64_t> most_taken{0, 0};
    for (int round = 0; round < (right ? 8 : 1); ++round) {
      const auto got = pass(guess);
      ASSERT_EQ(got.size(), want.size());
      for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name;
      most_taken = {std::max(most_taken.first, taken_ahead.first),
                    std::max(most_taken.second, taken_ahead.second)};
      if (most_taken.first > 0 && most_taken.second > 0) break;
    }
    if (right) {
      EXPECT_GT(most_taken.first, 0);
      EXPECT_GT(most_taken.second, 0);
    }
  }
}

class ReadAheadWindowTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override { Open({"SaveDocDateLoad=FALSE"}); }
};

TEST_F(ReadAheadWindowTest, ArchivesLargerThanTheWindowChangeNothing) {
  // The documents read ahead reach into the next archive as the recording
  // thread goes on, so that an archive larger than the window is taken
  // with only its first blocks started, and the reader starts the rest.
  // With archives larger and smaller than the window, a list that leaves
  // an archive early, comes back to an earlier one and finishes a large
  // one later, a pass that reads the next archive ahead writes the files
  // of one that does not.
  const std::string dir = dir_.path();
  const std::vector<int> sizes = {300, 40, 500};
  const char* const kWords[] = {"DOM", "KOT", "LES", "REKA", "GOROD", "MOST", "SAD"};
  for (size_t a = 0; a < sizes.size(); ++a) {
    core::TZipFile zip;
    for (int m = 0; m < sizes[a]; ++m) {
      char name[32];
      snprintf(name, sizeof name, "m%04d.pre", m);
      std::string text = "<shifts>\n";
      const int words = 2 + (m * 7 + static_cast<int>(a)) % 9;
      for (int w = 1; w <= words; ++w)
        text += std::to_string(w) + "\t" + std::to_string(w * 6 + m % 5) + "\n";
      text += "</shifts>\n<index>\n";
      for (int w = 1; w <= words; ++w)
        text += std::string("z\tLEM\t") + kWords[(m + w * 3) % 7] + std::to_string(m % 50) +
                "\t-1\t99\t" + std::to_string(w) + "|1|1\n";
      zip.AddFile(name);
      zip.SetUncompressed(zip.GetCount() - 1, text + "</index>\n");
    }
    zip.SaveToFile(dir + "/w" + std::to_string(a) + "pre.zip");
  }
  std::vector<std::string> paths;
  const auto add = [&](int a, int from, int to) {
    for (int m = from; m < to; ++m) {
      char name[32];
      snprintf(name, sizeof name, "m%04d.pre", m);
      paths.push_back(dir + "/w" + std::to_string(a) + "pre.zip/" + name);
    }
  };
  add(0, 0, 300);
  add(1, 0, 40);
  add(2, 0, 250);
  add(0, 100, 120);
  add(2, 250, 500);
  const auto archive_of = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  std::vector<std::string> order;  // archives in list order
  for (const std::string& p : paths)
    if (order.empty() || order.back() != archive_of(p)) order.push_back(archive_of(p));

  int64_t blocks_taken = 0;
  const auto pass = [&](std::function<std::string(const std::string&)> guess) {
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.path().extension() != ".zip" && f.path().filename() != "feat_types.dat")
        std::filesystem::remove(f.path());
    // The ids start again, so that the position files compare too.
    fi_->MaxFeat = 0;
    fi_->BeginPass();
    TArchiveSlots z(fi_->FeatTypeConf().FileFeatCnt());
    z.archive_after = guess;
    std::string codes;
    for (size_t i = 0; i < paths.size(); ++i) {
      TDocFileListItem item;
      item.DocId = 1 + static_cast<int64_t>(i);
      fi_->AddDoc(0, item.DocId, 0);
      fi_->ProcOneFileFromList(item, paths[i], "", z, 0);
      codes += std::to_string(item.Error) + ";";
    }
    std::map<std::string, std::string> files{{"codes", codes}};
    blocks_taken = z.blocks_taken_ahead;
    fi_->EndPass();
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.path().extension() != ".zip")
        files[f.path().filename().string()] = core::testing::ReadFile(f.path().string());
    return files;
  };
  const auto want = pass(nullptr);
  ASSERT_EQ(want.at("codes"), Join(std::vector<std::string>(paths.size(), "0")));
  // The list's next archive at each change (asked once a change). The
  // next archive's blocks start only once its load has ended, which a busy
  // machine can delay past the change: a few passes, each of which must
  // write the same files, give the read-ahead its chances.
  int64_t most_taken = 0;
  for (int round = 0; round < 8 && most_taken < 2; ++round) {
    SCOPED_TRACE(round);
    const auto got = pass([&, k = size_t{0}](const std::string&) mutable {
      return ++k < order.size() ? order[k] : std::string();
    });
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name;
    most_taken = std::max(most_taken, blocks_taken);
  }
  // The first two changes find blocks read ahead: into an archive smaller
  // than the window, and into one larger.
  EXPECT_GE(most_taken, 2);
}

class ListedDocCodes : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE", "FEAT_HDR_INFO=100,TITLE,title,0"});
    fi_->MaxHtmSize = 1000;
    Begin();
  }
};

TEST_F(ListedDocCodes, CodeTable) {
  core::TZipFile zip;
  for (auto [name, body] : std::initializer_list<std::pair<const char*, std::string>>{
           {"ok.pre", "<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n</index>\n"},
           {"big.pre", "<index>\n</index>\n"},
           {"crc.pre", std::string(300, 'q')},
           {"empty.txt", ""},
           {"empty.plm", ""}}) {
    zip.AddFile(name);
    zip.SetUncompressed(zip.GetCount() - 1, body);
  }
  zip.SaveToFile(dir_ / "apre.zip");
  // Damage two entries in place: a declared size of about 4 GB, a CRC.
  std::string bytes = core::testing::ReadFile(dir_ / "apre.zip");
  auto local = [&](const std::string& name) {
    const size_t at = bytes.find(name);
    return at - 30;  // the local header precedes the name
  };
  core::EncodeFixed32(bytes.data() + local("big.pre") + 22, 0xFFFFFFF0u);
  core::EncodeFixed32(bytes.data() + local("crc.pre") + 14, 0x12345678u);
  core::testing::WriteFile(dir_ / "apre.zip", bytes);
  dir_.Write("plain.plm", std::string(5000, 'x'));
  dir_.Write("plain.htm", std::string(1000, 'x'));
  dir_.Write("limit.plm", std::string(10000, 'x'));
  dir_.Write("upper.PLM", std::string(999, 'x'));
  struct Case {
    const char* name;
    std::string path;
    int16_t code;
  } cases[] = {
      {"member", dir_ / "apre.zip/ok.pre", 0},
      {"missing member", dir_ / "apre.zip/none.pre", -110},
      {"doubled separator after the archive", dir_ / "apre.zip//ok.pre", -110},
      {"member again", dir_ / "apre.zip/ok.pre", 0},
      {"no archive", dir_ / "nope.zip/ok.pre", -111},
      {"not a zip name", dir_ / "apre.zap/ok.pre", -111},
      {"member declaring 4 GB", dir_ / "apre.zip/big.pre", -130},
      {"bad CRC", dir_ / "apre.zip/crc.pre", -120},
      {"empty member", dir_ / "apre.zip/empty.txt", -146},
      {"empty PLM member", dir_ / "apre.zip/empty.plm", -145},
      {"plain PLM of 5 x MAX_HTM_SIZE is read", dir_ / "plain.plm", 0},
      {"plain HTML of MAX_HTM_SIZE is too big", dir_ / "plain.htm", -130},
      {"plain PLM of 10 x MAX_HTM_SIZE is too big", dir_ / "limit.plm", -130},
      {"upper-case .PLM is HTML", dir_ / "upper.PLM", 0},
  };
  TArchiveSlots z(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDocFileListItem item;
    item.DocId = 1;
    fi_->AddDoc(0, 1, 0);
    ::testing::internal::CaptureStdout();
    fi_->ProcOneFileFromList(item, c.path, "", z, 0);
    EXPECT_EQ(item.Error, c.code);
    ::testing::internal::GetCapturedStdout();
  }
}

TEST_F(ListedDocCodes, ArchiveReplacedByAFolderIsReadAsAFolder) {
  // The path of a document of an archive read just before is asked of the
  // file system again: here it has become a plain file, too big.
  core::TZipFile zip;
  zip.AddFile("ok.pre");
  zip.SetUncompressed(0, "<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n</index>\n");
  zip.SaveToFile(dir_ / "bpre.zip");
  TArchiveSlots z(0);
  auto code = [&](const std::string& path) {
    TDocFileListItem item;
    item.DocId = 1;
    fi_->AddDoc(0, 1, 0);
    fi_->ProcOneFileFromList(item, path, "", z, 0);
    return item.Error;
  };
  EXPECT_EQ(code(dir_ / "bpre.zip/ok.pre"), 0);
  std::filesystem::rename(dir_ / "bpre.zip", dir_ / "bpre.old");
  std::filesystem::create_directory(dir_ / "bpre.zip");
  dir_.Write("bpre.zip/ok.pre", std::string(2000, 'x'));
  EXPECT_EQ(code(dir_ / "bpre.zip/ok.pre"), kDocTooBig);
  std::filesystem::remove_all(dir_ / "bpre.zip");
  EXPECT_EQ(code(dir_ / "bpre.zip/ok.pre"), kDocFileNotFound);
}

TEST_F(ListedDocCodes, NameRules) {
  EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2("/d/x.zip/doc.plm", "p_", "_s"),
            "/d/x.zip/p_doc_s.plm");
  EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2("/d/x.zip/doc.plm", "", ""), "/d/x.zip/doc.plm");
  EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2("doc.pre", "a", ""), "/adoc.pre");
  // Without a prefix or postfix a name in a folder stays as it is, one
  // without a folder gets the separator.
  for (const char* fn : {"/d/x.zip/doc.plm", "d\\x.pre", "d//x.pre", "d\\/x.pre", "/d/", "d/x",
                         "d/.pre", "/", "d.e/x"})
    EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2(fn, "", ""), fn);
  EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2("doc.pre", "", ""), "/doc.pre");
  EXPECT_EQ(TFirstIndex::SetFilePrefixPostfix2("d\\x.pre", "", "_s"), "d\\x_s.pre");
  dir_.Write("o.zip", "x");
  dir_.Write("o.zip.d/i.zip", "x");
  std::string zip, member;
  ASSERT_TRUE(TFirstIndex::FileExistsInZip(dir_ / "o.zip//in/m.pre", &zip, &member));
  EXPECT_EQ(zip, dir_ / "o.zip");
  EXPECT_EQ(member, "/in/m.pre");
  EXPECT_FALSE(TFirstIndex::FileExistsInZip(dir_ / "none.zip/m.pre", &zip, &member));
}

}  // namespace
}  // namespace builder
