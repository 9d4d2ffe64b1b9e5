// The collection object over real index folders written from the sample
// documents: which folders it opens and in what order, the merged registry,
// the registration files, the folder lock, and the data-folder lists.
#include "collection/many_near_searcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "collection/replace_mask.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "index/doc_data_fields.h"
#include "index/feat_reader.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"

namespace collection {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;
using testing::AppendDescr;
using testing::Lines;
using testing::SampleFiles;
using testing::WriteIndex;

// The names of the registration files directly in dir. They are sorted because directory order is
// unspecified, and the length test asks for at least one character before the 8 of ".kex.tmp".
std::vector<std::string> Kex(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 8 && n.compare(n.size() - 8, 8, ".kex.tmp") == 0) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A program folder with its data folder, and a main folder of indexes.
class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede Open, which takes the folder lock. The 50 ms is no limit after which opening
    // gives up: a test below holds the lock for 400 ms and the object still opens afterwards.
    TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    main_ = tmp_ / "main";
    prog_ = tmp_ / "prog";
    fs::create_directories(main_);
    fs::create_directories(prog_ + "/BROMMEL");
  }
  std::unique_ptr<TManyNearSearcher> Open(const std::vector<std::string>& ini) {
    return std::make_unique<TManyNearSearcher>(prog_ + "/Vostrel.ini", Lines(ini), conn_, 100,
                                               main_, prog_);
  }
  void DataFile(const std::string& name, const std::string& bytes) {
    tmp_.Write("prog/BROMMEL/" + name, bytes);
  }

  TempDir tmp_;
  std::string main_, prog_;
  // These lines become the text of the registration file, in this order, as the registration test
  // checks byte for byte.
  core::TStringList conn_ =
      Lines({"KEX=localhost:1414", "PID=42", "BaseUrl=/", "INI=/x/Vostrel.ini"});
};

// Four main folders of which three hold an index, plus folders the
// collection must not open.
class RealCollection : public CollectionTest {
 protected:
  // Sizes are chosen so that sums and maxima differ: 5, 4 and 2 documents, each index numbering
  // its own from 1. That gives 11 documents in all but just 5 distinct ids.
  void SetUp() override {
    CollectionTest::SetUp();
    ASSERT_TRUE(WriteIndex(main_ + "/IDX_0/G1", SampleFiles("debian-faq", 5)));
    ASSERT_TRUE(WriteIndex(main_ + "/idx_3", SampleFiles("fortunes", 4)));
    AppendDescr(main_ + "/idx_3",
                {"FEAT_TYPE=10,LEM,,", "FEAT_TYPE=70,GEO*HDR,,", "FEAT_TYPE=81,OBJ*RUBR,,"});
    ASSERT_TRUE(WriteIndex(main_ + "/Idx_M1", SampleFiles("maint-guide", 2)));
    // Not "IDX_" + digits, or marked obsolete: never opened.
    ASSERT_TRUE(WriteIndex(main_ + "/IDX_x", SampleFiles("manpages", 1)));
    // The minus sign is no digit, so this name does not count as a number.
    ASSERT_TRUE(WriteIndex(main_ + "/IDX_-1", SampleFiles("manpages", 1)));
    ASSERT_TRUE(WriteIndex(main_ + "/IDX_7", SampleFiles("manpages", 1)));
    // The file is empty: its presence alone marks the folder.
    tmp_.Write("main/IDX_7/idx_isold.txt", "");
    // Three forms of a line: a display name for a type, one beginning with "#" that hides the type
    // from lists, and a full rubricator name before "=" with its short form after it. The key
    // "lem" shows that the case of the type name does not matter.
    DataFile("feats_syn.lst", Cp("lem=Лемма\nSLF=#словоформа\nRUBR/Полная рубрика=краткая\n"));
  }
};

// Folders open by ascending number with the "M" folder last, and the position in that order is the
// index number which the later calls take and return.
TEST_F(RealCollection, OpensTheIndexFoldersAndMergesTheirRegistry) {
  auto ns = Open({"CalcDocCountMerge=false"});
  ASSERT_EQ(3, ns->Count());
  // An index found one level down, in G1, is named without a closing slash; those lying directly
  // in a main folder have one.
  EXPECT_EQ(main_ + "/IDX_0/G1", ns->GetNearSearcher(0)->IndexDir());
  EXPECT_EQ(main_ + "/idx_3/", ns->GetNearSearcher(1)->IndexDir());
  EXPECT_EQ(main_ + "/Idx_M1/", ns->GetNearSearcher(2)->IndexDir());

  // The registry is the sorted union over the indexes: GEO*HDR, LEM and OBJ*RUBR come from the
  // lines appended to idx_3 alone.
  EXPECT_EQ("GEO*HDR,LEM,OBJ*RUBR,SLF,TAG", ns->FeatTypes.CommaText());
  // A type is found by its display name or its original name, in any letter case.
  EXPECT_EQ(10, ns->GetFeatTypeId(Cp("ЛЕММА")));
  EXPECT_EQ(10, ns->GetFeatTypeId(Cp("лемма")));
  EXPECT_EQ(10, ns->GetFeatTypeId("lem"));
  EXPECT_EQ(30, ns->GetFeatTypeId(Cp("#СЛОВОФОРМА")));
  // feats_syn.lst has no line for this type, so its display name does not depend on that file.
  EXPECT_EQ(1, ns->GetFeatTypeId(Cp("тег")));
  EXPECT_EQ(-1, ns->GetFeatTypeId(""));
  EXPECT_EQ(-1, ns->GetFeatTypeId("NOPE"));
  // The flag chooses between the display name (false) and the original name (true).
  EXPECT_EQ(Cp("ЛЕММА"), ns->GetFeatTypeName(10, false));
  EXPECT_EQ("LEM", ns->GetFeatTypeName(10, true));
  EXPECT_EQ(Cp("#СЛОВОФОРМА"), ns->GetFeatTypeName(30, false));
  EXPECT_EQ("", ns->GetFeatTypeName(99, false));
  // A display name beginning with "#" hides the type from type lists.
  EXPECT_EQ(Cp("GEO*HDR,OBJ*RUBR,ЛЕММА,ТЕГ"), ns->MainFeatTypeListSorted.CommaText());
  EXPECT_EQ(1, ns->HdrFeatTypeIds.Count());
  EXPECT_TRUE(ns->IsHdrFeatType.at(70));
  EXPECT_FALSE(ns->IsHdrFeatType.at(30));
  // 81 comes from OBJ*RUBR; 80 is listed although the registry above has no such type, so code
  // that walks this list may meet a type without data.
  EXPECT_EQ("80,81", [&] {
    std::string s;
    for (int i = 0; i < ns->RubrFeatTypesIds.Count(); ++i)
      s += (i ? "," : "") + std::to_string(ns->RubrFeatTypesIds[i]);
    return s;
  }());
  EXPECT_EQ(Cp("ПОЛНАЯ РУБРИКА"), ns->RubricatorFull[0]);
  EXPECT_EQ(Cp("КРАТКАЯ"), ns->Rubricator[0]);
  EXPECT_EQ("TEXT", ns->Zones.CommaText());
  ASSERT_EQ(1, ns->DocFields.Count());
  EXPECT_EQ("TITLE", ns->DocFields[0]);
  EXPECT_EQ(3, ns->DocFields.GetObjectAsInt(0));
  // Without merging, documents are summed per index: 5 + 4 + 2 = 11. The highest id stays 5, since
  // the ids of the indexes overlap.
  EXPECT_EQ(11, ns->DocCount());
  EXPECT_EQ(5, ns->FCollectionMaxDocId);

  // Every index holds document 1: the last index opened answers.
  int32_t at = -1;
  ASSERT_TRUE(ns->FindDocIndexById(1, at));
  EXPECT_EQ(2, at);
  const std::string first_guide = fs::path(SampleFiles("maint-guide", 2)[0]).filename().string();
  EXPECT_EQ(first_guide, ns->GetDocName(1));
  const idx::TDocDataFields* f = ns->GetDocDataFields(1);
  // The same pointer comes back because the record is remembered after the first call.
  EXPECT_EQ(f, ns->GetDocDataFields(1));
  EXPECT_GT(ns->GetDocFeatFreq(1, 0, 30), 10);
  EXPECT_GT(ns->GetDocPLF(1, 0).DocPosCnt, 10);
  EXPECT_NE(nullptr, ns->GetDocSearchRes(1, 0, false));
  // Document 5 lies only in the first index.
  ASSERT_TRUE(ns->FindDocIndexById(5, at));
  EXPECT_EQ(0, at);
  std::printf(
      "collection: FeatTypes=%s Zones=%s DocFields=%s DocCount=%lld lem=%d feat_freq(5)=%d\n",
      ns->FeatTypes.CommaText().c_str(), ns->Zones.CommaText().c_str(),
      ns->DocFields.CommaText().c_str(), static_cast<long long>(ns->DocCount()),
      ns->GetFeatTypeId(Cp("ЛЕММА")), ns->GetDocFeatFreq(5, 0, 30));

  // A document no index holds: the empty record, looked up again next time.
  EXPECT_FALSE(ns->FindDocIndexById(999, at));
  EXPECT_EQ("", ns->GetDocName(999));
  // GetDocDataFields gives a record with id -1 instead of null, so its result can be read without
  // a check; GetDocShift and GetDocSearchRes do return null and need one.
  EXPECT_EQ(-1, ns->GetDocDataFields(999)->DocId());
  EXPECT_EQ(-1, ns->GetDocInfo(999).DocFilePos);
  EXPECT_EQ(0, ns->GetDocFeatFreq(999, 0, 30));
  EXPECT_EQ(nullptr, ns->GetDocShift(999, 0, -1));
  EXPECT_EQ(nullptr, ns->GetDocSearchRes(999, 0, false));
}

TEST_F(RealCollection, DocCountMergedCountsEveryIdOnce) {
  auto ns = Open({"CalcDocCountMerge=True"});
  // The ids 1 to 5, 1 to 4 and 1 to 2 have five distinct values, against the plain sum of 11.
  EXPECT_EQ(5, ns->DocCount());
}

// The file in the main folder carries the connection lines; the copies in the index folders are
// empty and only mark the index as in use.
TEST_F(RealCollection, RegistrationFileInTheMainFolderAndACopyInEveryIndex) {
  std::string name;
  {
    auto ns = Open({});
    const std::vector<std::string> kex = Kex(main_);
    ASSERT_EQ(1u, kex.size());
    name = kex[0];
    EXPECT_EQ(name, ns->UseFN());
    EXPECT_EQ("KEX=localhost:1414\nPID=42\nBaseUrl=/\nINI=/x/Vostrel.ini\n",
              ReadFile(main_ + "/" + name));
    for (const char* dir : {"/IDX_0/G1", "/idx_3", "/Idx_M1"}) {
      SCOPED_TRACE(dir);
      EXPECT_TRUE(fs::exists(main_ + dir + "/" + name));
      EXPECT_EQ(0u, fs::file_size(main_ + dir + "/" + name));
    }
    EXPECT_FALSE(fs::exists(main_ + "/IDX_x/" + name));
    // The folder lock is needed just while opening, and its file is gone once the object stands.
    EXPECT_FALSE(fs::exists(main_ + "/exclusive.tmp"));
    // Held with a shared lock: every program sees a living server.
    const int fd = ::open((main_ + "/" + name).c_str(), O_RDONLY);
    // A flock belongs to the open file, not to the process, so this second open conflicts with the
    // object's lock even within one process. The exclusive try must fail and the shared one
    // succeed, which together prove a shared lock.
    EXPECT_NE(0, ::flock(fd, LOCK_EX | LOCK_NB));
    EXPECT_EQ(0, ::flock(fd, LOCK_SH | LOCK_NB));
    ::close(fd);
    // A second object in the same folder gets its own file.
    auto other = Open({});
    EXPECT_EQ(2u, Kex(main_).size());
  }
  // Both objects died at the end of the block and took their files and index markers with them.
  EXPECT_TRUE(Kex(main_).empty());
  EXPECT_FALSE(fs::exists(main_ + "/IDX_0/G1/" + name));
}

// Whether a file is stale is decided by its lock, not by its text or age: three files are laid
// out, one never locked, one whose holder died and one still locked.
TEST_F(CollectionTest, StaleRegistrationFilesAreDeletedLiveOnesKept) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  tmp_.Write("main/old_dead.kex.tmp", "KEX=localhost:1\n");
  // A server killed while it held its file.
  const std::string killed = main_ + "/killed.kex.tmp";
  // The pipe tells the parent that the child holds its lock; without it the kill could come before
  // the file even exists.
  int pipefd[2];
  ASSERT_EQ(0, ::pipe(pipefd));
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(killed.c_str(), O_RDWR | O_CREAT, 0664);
    ::flock(fd, LOCK_SH);
    char c = 1;
    (void)!::write(pipefd[1], &c, 1);
    ::pause();
    // Should pause return, _exit ends the child without running the exit handlers and destructors
    // it inherited from the test program.
    _exit(0);
  }
  char c;
  // Blocks until the child has written its byte, which it does after locking. The kernel drops the
  // lock when the process is killed, but the file stays behind.
  ASSERT_EQ(1, ::read(pipefd[0], &c, 1));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // A living server's file.
  const std::string live = tmp_.Write("main/live.kex.tmp", "KEX=localhost:2\n");
  // This descriptor must stay open until the checks are done, since closing it releases the lock
  // and makes the file stale.
  const int live_fd = ::open(live.c_str(), O_RDONLY);
  ASSERT_EQ(0, ::flock(live_fd, LOCK_SH));

  auto ns = Open({});
  EXPECT_FALSE(fs::exists(main_ + "/old_dead.kex.tmp"));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live));
  ::close(live_fd);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

TEST_F(CollectionTest, WaitsWhileAnotherProcessHoldsTheFolderLock) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  const std::string lock_path = main_ + "/exclusive.tmp";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0664);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  // Atomic because the opening thread sets it while this one reads it.
  std::atomic<bool> done{false};
  std::unique_ptr<TManyNearSearcher> ns;
  std::thread t([&] {
    ns = Open({});
    done = true;
  });
  // Eight times the 50 ms wait set in SetUp, so several attempts on the held lock fit in before
  // the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done.load());
  // The holder deletes the file as the index programs do; the waiting object
  // must lock the new file, not the deleted one.
  ::unlink(lock_path.c_str());
  ::close(fd);
  // ns is written by the other thread without a lock, so it may be read only after the join.
  t.join();
  ASSERT_TRUE(done.load());
  EXPECT_EQ(1, ns->Count());
  EXPECT_FALSE(fs::exists(lock_path));
}

TEST_F(CollectionTest, IndexCountAndManualOrder) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_0", SampleFiles("fortunes", 1)));
  ASSERT_TRUE(WriteIndex(main_ + "/Idx_1", SampleFiles("fortunes", 2)));
  ASSERT_TRUE(WriteIndex(main_ + "/Idx_3", SampleFiles("fortunes", 3)));
  ASSERT_TRUE(WriteIndex(main_ + "/Idx_M1", SampleFiles("maint-guide", 1)));
  ASSERT_TRUE(WriteIndex(main_ + "/Idx_M2", SampleFiles("maint-guide", 2)));
  // With MANUAL=1 Idx_M2 comes before Idx_M1; the second opening below, with MANUAL=0, finds
  // Idx_M1 first.
  tmp_.Write("main/index.txt", "LAST=none\nMANUAL=1\n");
  // Idx_1..Idx_3 by number (Idx_2 does not exist), never IDX_0.
  auto ns = Open({"IndexCount=3"});
  // Two numbered folders within 1 to 3 and the two "M" folders; the count does not limit the
  // latter.
  ASSERT_EQ(4, ns->Count());
  EXPECT_EQ(main_ + "/Idx_1/", ns->GetNearSearcher(0)->IndexDir());
  EXPECT_EQ(main_ + "/Idx_3/", ns->GetNearSearcher(1)->IndexDir());
  EXPECT_EQ(main_ + "/Idx_M2/", ns->GetNearSearcher(2)->IndexDir());
  EXPECT_EQ(main_ + "/Idx_M1/", ns->GetNearSearcher(3)->IndexDir());
  ns.reset();
  tmp_.Write("main/index.txt", "MANUAL=0\n");
  // A count that is no number is as good as none: the folders are then found by name, which brings
  // IDX_0 back and makes five.
  ns = Open({"IndexCount=x"});
  ASSERT_EQ(5, ns->Count());
  EXPECT_EQ(main_ + "/IDX_0/", ns->GetNearSearcher(0)->IndexDir());
  EXPECT_EQ(main_ + "/Idx_M1/", ns->GetNearSearcher(3)->IndexDir());
}

TEST_F(CollectionTest, AdditionalIndexesServeTheirFeatureTypes) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  ASSERT_TRUE(WriteIndex(main_ + "/add_a", SampleFiles("maint-guide", 1)));
  ASSERT_TRUE(WriteIndex(tmp_ / "add_b", SampleFiles("manpages", 1)));
  // The keys repeat and ignore letter case. A relative addition is looked for in the main folder,
  // an absolute one is taken as it stands, and the missing folder is dropped, as is the searcher
  // line without "|".
  auto ns = Open({"ADDITION=add_a", "addition=" + (tmp_ / "add_b"), "ADDITION=missing",
                  "EXTERNAL_SEARCHER=two|http://b:2/", "EXTERNAL_SEARCHER=nobar",
                  "External_Searcher=one|http://a:1/"});
  EXPECT_EQ(1, ns->Count());
  ASSERT_EQ(2, ns->Additions.Count());
  // Both additions hold type 30, yet it is entered once, for the first of them.
  ASSERT_EQ(1, ns->AdditionsFT.Count());
  EXPECT_EQ(30, ns->AdditionsFT[0]);
  // The first ADDITION line serves type 30: names come from it alone.
  auto* first = reinterpret_cast<search::TNearSearcher*>(ns->Additions.Objects(0));
  // The object slots hold plain searcher pointers, hence the casts; both lists refer to the same
  // searcher.
  EXPECT_EQ(first, reinterpret_cast<search::TNearSearcher*>(ns->AdditionsFT.GetObject(0)));
  EXPECT_EQ(first->GetFeatName(30, 1), ns->GetFeatName(30, 1));
  // The main index has a different name for this id, which proves that it is not asked for a type
  // an addition serves.
  EXPECT_NE(ns->GetNearSearcher(0)->GetFeatName(30, 1), ns->GetFeatName(30, 1));
  // Additions add no documents.
  EXPECT_EQ(2, ns->DocCount());
  // Names are sorted and the values move with them: "two" was given first but ends second, and so
  // does its address.
  EXPECT_EQ("one,two", ns->ExternalSearcher.CommaText());
  EXPECT_EQ("http://a:1/,http://b:2/", ns->ExternalSearcherVal.CommaText());
}

TEST_F(CollectionTest, RelativeMainFolderIsMadeAbsoluteAndMissingFolderRefused) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  const fs::path was = fs::current_path();
  fs::current_path(tmp_.path());
  std::unique_ptr<TManyNearSearcher> ns;
  // EXPECT and not ASSERT, so that the working folder, which is shared by the whole process, is
  // restored even when opening fails.
  EXPECT_NO_THROW(
      ns = std::make_unique<TManyNearSearcher>("", Lines({}), conn_, 100, "main//", prog_));
  fs::current_path(was);
  ASSERT_NE(nullptr, ns);
  // "main//" was joined to the working folder and its slashes reduced to one.
  EXPECT_EQ(main_ + "/", ns->MainIndexDir());
  ns.reset();
  // The working folder has changed since opening, so the marker could be found and deleted only
  // through the absolute path.
  EXPECT_TRUE(Kex(main_).empty());
  // An empty name is refused and not taken as the working folder.
  EXPECT_THROW(TManyNearSearcher("", Lines({}), conn_, 100, "", prog_), core::FileError);
  EXPECT_THROW(TManyNearSearcher("", Lines({}), conn_, 100, tmp_ / "nowhere", prog_),
               core::FileError);
}

TEST_F(CollectionTest, BadMinusFileFailsAndLeavesNoMarkers) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  // 12 bytes are one whole 64-bit id and half of another.
  const std::string minus = tmp_.Write("minus.dat", std::string(12, '\0'));
  EXPECT_THROW(Open({"MinusDocsFile=" + minus}), core::CorruptionError);
  // A constructor that throws gets no destructor call for its object, so the registration file,
  // the index marker and the lock file have to be removed on the way out.
  EXPECT_TRUE(Kex(main_).empty());
  EXPECT_TRUE(Kex(main_ + "/IDX_1").empty());
  EXPECT_FALSE(fs::exists(main_ + "/exclusive.tmp"));
  // Whole 64-bit ids are accepted.
  tmp_.Write("minus.dat", std::string(16, '\0'));
  EXPECT_NO_THROW(Open({"MinusDocsFile=" + minus}));
}

// Each case opens a collection over an empty main folder and compares the settings it ended up
// with as one line of text.
TEST_F(CollectionTest, CollectionKeys) {
  struct Case {
    std::vector<std::string> ini;
    std::string expect;
  };
  // std::to_string prints a double with six decimals, hence 0.600000 for the default.
  auto describe = [](const TManyNearSearcher& ns) {
    return std::string(ns.FUseBasket ? "basket " : "") + (ns.FDebug ? "debug " : "") +
           ns.FormMethod + " " + ns.FBaseProtocol + " " + std::to_string(ns.AnnoSentMinWordLen) +
           " " + std::to_string(ns.FOneSearcherThreadCount) + " " + std::to_string(ns.AnnoLyambda);
  };
  // The odd values matter. BASKET=no stays on and DEBUG=yes stays off, since just the opposite
  // word changes a default. " 7 " is read with its blanks, but "4 " for OneUserThreadCount is not
  // and leaves 0. SSLPath gives https only when the folder exists, and 0,25 is read with its
  // comma.
  const Case cases[] = {
      {{}, "basket POST http 5 0 0.600000"},
      {{"BASKET=no", "DEBUG=True", "HttpFormMethod=get"}, "basket debug GET http 5 0 0.600000"},
      {{"basket=false", "SSLPath=/no/such/folder", "AnnoSentMinWordLen= 7 "},
       "POST http 7 0 0.600000"},
      {{"SSLPath=" + tmp_.path(), "OneUserThreadCount=4 ", "AnnoLyambda=0,25"},
       "basket POST https 5 0 0.250000"},
      {{"OneUserThreadCount=4", "AnnoSentMinWordLen=x", "DEBUG=yes"},
       "basket POST http 5 4 0.600000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    auto ns = Open(c.ini);
    EXPECT_EQ(c.expect, describe(*ns));
  }
}

// No index is needed here: the lists come from the data folder and the settings alone.
TEST_F(CollectionTest, DataFolderLists) {
  // Weights are kept as integers, ten thousand to one: 2 becomes 20000. Blank or tab may separate
  // word and weight, the later line for a word replaces the earlier (1.5 over 0,5, so 15000), and
  // lines with a zero weight or no separate number are dropped.
  DataFile("Clusterization/objectIndexFile.txt",
           Cp("слово 0,5\nдругое\t2\nнуль 0\nбез числа\nслово 1.5\n") + "tail7\n");
  DataFile("Clusterization/StopWords.txt", "b\na\n");
  DataFile("Clusterization/config.ini", "DFactor=0,75\n");
  // Four lines, of which the broken pattern and the blank one are skipped, leaving two masks in
  // file order.
  DataFile("repl_clust_reg.lst", "\\d+\n([a\n\n[a-z]+\n");
  // The first and third lines become equal once upper-cased, so two entries remain.
  tmp_.Write("prog/stop.txt", Cp("l и\nи\nl И\n"));
  // A repeated pair is listed once, and a word with nothing after its dash gets no entry.
  DataFile("syn.txt", Cp("ДОМ - ЗДАНИЕ\nДОМ - ЖИЛИЩЕ\nДОМ-ЗДАНИЕ\nКОТ - \n"));
  DataFile("classes.lst", "1\n2\n");
  // A relative StopFile is looked for in the program folder. BaseUrl is also given here, and the
  // page head below uses this value and not the "/" of the connection lines.
  auto ns = Open({"StopFile=stop.txt", "SynFile=" + prog_ + "/BROMMEL/syn.txt", "BaseUrl=/base/"});
  EXPECT_EQ(Cp("другое,слово"), ns->ClustObjectIndexFile.CommaText());
  EXPECT_EQ(20000, ns->ClustObjectIndexFile.GetObjectAsInt(0));
  EXPECT_EQ(15000, ns->ClustObjectIndexFile.GetObjectAsInt(1));
  EXPECT_EQ("a,b", ns->ClustStopList.CommaText());
  EXPECT_DOUBLE_EQ(0.75, ns->ClustDFactor);
  // The bad pattern is left out, the others compiled.
  ASSERT_EQ(2u, ns->ReplaceMasks().size());
  EXPECT_EQ("[a-z]+", ns->ReplaceMasks()[1].Line);
  EXPECT_TRUE(boost::regex_search(std::string("x12"), ns->ReplaceMasks()[0].Re));
  EXPECT_EQ(Cp("\"L И\",И"), ns->StopList.CommaText());
  ASSERT_EQ(1, ns->Synonyms.Count());
  EXPECT_EQ(Cp("ДОМ"), ns->Synonyms[0]);
  EXPECT_EQ(Cp("ЖИЛИЩЕ,ЗДАНИЕ"), ns->SynonymsList[0]);
  EXPECT_EQ("1,2", ns->DocClasses.CommaText());
  ASSERT_EQ(6, ns->HeadInfoSL.Count());
  EXPECT_EQ("  <link rel=\"stylesheet\" href=\"/base/html/main.css\" type=\"text/css\"/>",
            ns->HeadInfoSL[0]);
  EXPECT_EQ(
      "  <script language=\"JavaScript\">base_url = \"/base/\"; httpprotocol = \"http\";</script>",
      ns->HeadInfoSL[2]);
  // No index folder at all: the collection finds nothing and counts 0.
  EXPECT_EQ(0, ns->Count());
  EXPECT_EQ(0, ns->DocCount());
}

TEST_F(CollectionTest, FeatureNameDictionaryOfTheFeatsFolder) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 3)));
  // The names file of the index serves as the collection's dictionary.
  fs::create_directories(main_ + "/FEATS/g1");
  fs::copy_file(main_ + "/IDX_1/idx_feat_srt.dat", main_ + "/FEATS/g1/feat_idx_name.dat");
  fs::copy_file(main_ + "/IDX_1/idx_feat_srt.spg", main_ + "/FEATS/g1/feat_idx_name.spg");
  // LAST names the subfolder whose dictionary is opened; the same name appears as GUID.
  tmp_.Write("main/FEATS/index.txt", "LAST=g1\nMANUAL=0\n");
  auto ns = Open({});
  ASSERT_NE(nullptr, ns->FeatFindIndex);
  EXPECT_EQ("g1", ns->GUID);
  EXPECT_EQ(main_ + "/FEATS", ns->FeatSyncPath);
  // Names are stored in lower case: the exact lookup finds them, the
  // upper-casing one does not.
  const std::string word = ns->GetFeatName(30, 1);
  ASSERT_FALSE(word.empty());
  EXPECT_EQ(1, ns->GetFeatIdWithAdd(30, word));
  EXPECT_EQ(-1, ns->GetFeatIdWithAdd(30, "no-such-word"));
  // Names are looked up within one type, so a word of type 30 is unknown under type 10.
  EXPECT_EQ(-1, ns->GetFeatIdWithAdd(10, word));
  // Its in-use marker lies beside it while the object lives.
  EXPECT_TRUE(fs::exists(main_ + "/FEATS/g1/" + ns->UseFN()));
  ns.reset();
  // The marker beside the dictionary is deleted with the object, like those of the indexes.
  EXPECT_TRUE(Kex(main_ + "/FEATS/g1").empty());
}

TEST_F(CollectionTest, ReportsAndReadersOverTheIndexes) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 3)));
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_2", SampleFiles("maint-guide", 1)));
  auto ns = Open({});
  // Unsorted, with 3 twice and an id that no index holds. The report lists 1, 3 and 77 once each
  // in ascending order, and 77 with zero counts instead of leaving it out.
  core::TDocIdList ids;
  ids.Add(3);
  ids.Add(1);
  ids.Add(3);
  ids.Add(77);
  // Typed lemma terms are not read; without a dictionary no short one is known.
  const std::string report = ns->GetFeatPosForDocs(ids, "AND($LEM_\"x\",$L_y)", 0);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n<feats>\n</feats>\n<doc_feat_pos>\n"
      "<doc id=\"1\" lem_cnt=\"0\" word_cnt=\"" +
          std::to_string(ns->GetDocFeatFreq(1, 0, 30)) +
          "\">\n  </doc>\n"
          "<doc id=\"3\" lem_cnt=\"0\" word_cnt=\"" +
          std::to_string(ns->GetDocFeatFreq(3, 0, 30)) +
          "\">\n  </doc>\n"
          "<doc id=\"77\" lem_cnt=\"0\" word_cnt=\"0\">\n  </doc>\n</doc_feat_pos>\n</info>",
      report);
  // The word features of both indexes, merged in id order.
  auto u = ns->GetFullFeatReaderUnion(30, -1);
  int64_t n = 0;
  for (; !u->Eof(); u->Next()) ++n;
  EXPECT_GT(n, 100);
  // Feature 1 is the first word of document 1 in both indexes: counted once
  // per index, one document id in the union.
  EXPECT_EQ(2, ns->GetDocCountForFeat(30, 1, 0));
  EXPECT_EQ(2, ns->GetDocCountForFeat(30, 1, -1));
  auto r = ns->GetFeatReaderUnion(30, 1, 0, false);
  std::string docs;
  for (r->First(); !r->Eof(); r->Next(0)) docs += std::to_string(r->GetCurrDoc()->DocId) + ",";
  EXPECT_EQ("1,", docs);
  // No index holds terms: the term table does not know the id.
  EXPECT_THROW(ns->GetDocCountForFeat(20, 5, 0), core::Exception);
  auto terms = ns->GetFullFeatReaderUnion(-1, -1);
  core::TIntegerList classes;
  // The reader is lent as a plain pointer and stays owned by terms, which must outlive the call.
  EXPECT_EQ(0, ns->GetTermClassFreq(5, classes, terms.get(), 0));
  EXPECT_NE(std::string::npos, ns->Test1(30, "x").find("<br/>"));
}

TEST_F(CollectionTest, UserCountAndReloadFlags) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 3)));
  auto ns = Open({"CalcDocCountMerge=TRUE"});
  // The flag is up on a new object, so the first user triggers a reopen. PlusUser lowers it and
  // returns the new number of users.
  EXPECT_TRUE(ns->NeedReopenMinus());
  EXPECT_EQ(1, ns->PlusUser());
  EXPECT_FALSE(ns->NeedReopenMinus());
  EXPECT_EQ(0, ns->MinusUser());
  ns->SetNeedReloadIndex(true);
  EXPECT_TRUE(ns->NeedReloadIndex());
  // A deleted document leaves the count and the lookups after the next
  // first user.
  EXPECT_EQ(3, ns->DocCount());
  ASSERT_EQ(1, ns->GetNearSearcher(0)->DocDelete(2));
  // The deletion went straight to the index searcher, so the flag is raised by hand; DocDelete of
  // the collection raises it itself, as the next test shows.
  ns->SetNeedReopenMinus(true);
  ns->PlusUser();
  // The merged count is taken anew after the reopen: 3 - 1 = 2.
  EXPECT_EQ(2, ns->DocCount());
  int32_t at;
  EXPECT_FALSE(ns->FindDocIndexById(2, at));
  ns->MinusUser();
}

TEST_F(CollectionTest, DocumentLookedUpBeforeItsDeletionIsGoneAfterReopen) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 3)));
  auto ns = Open({});
  ns->PlusUser();
  // Each way a request meets a document remembers it: a lookup, its record
  // and its data fields.
  int32_t at = -1;
  // These calls fill what the object remembers about document 2. Were any of it kept over the
  // reopen, the checks after the second PlusUser would still find the document.
  ASSERT_TRUE(ns->FindDocIndexById(2, at));
  ASSERT_EQ(2, ns->GetDocInfo(2).DocId);
  const std::string name = ns->GetDocName(2);
  ASSERT_FALSE(name.empty());
  // The number of users must fall to 0, because the reopen happens when the next first user
  // arrives.
  ns->MinusUser();
  ASSERT_EQ(1, ns->DocDelete(2));
  // Deleting only raises the flag; the PlusUser that follows carries out the reopen.
  ASSERT_TRUE(ns->NeedReopenMinus());
  ns->PlusUser();
  EXPECT_FALSE(ns->FindDocIndexById(2, at));
  EXPECT_NE(2, ns->GetDocInfo(2).DocId);
  EXPECT_EQ("", ns->GetDocName(2));
  // The documents left are still found.
  EXPECT_EQ(3, ns->GetDocInfo(3).DocId);
  EXPECT_EQ(1, ns->GetDocInfo(1).DocId);
  ns->MinusUser();
}

TEST_F(CollectionTest, LoadToMemoryAnswersTheSame) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 3)));
  auto disk = Open({});
  const std::string name = disk->GetDocName(2);
  const int32_t freq = disk->GetDocFeatFreq(2, 0, 30);
  // The answers were copied into local values, so the comparison does not need the first object
  // any more.
  disk.reset();
  auto mem = Open({"LoadToMemory=true"});
  EXPECT_TRUE(mem->Load2Memory);
  EXPECT_EQ(name, mem->GetDocName(2));
  EXPECT_EQ(freq, mem->GetDocFeatFreq(2, 0, 30));
}

TEST_F(CollectionTest, QueryNodeLimitIsASetting) {
  ASSERT_TRUE(WriteIndex(main_ + "/IDX_1", SampleFiles("fortunes", 2)));
  ASSERT_TRUE(WriteIndex(main_ + "/add_a", SampleFiles("maint-guide", 1)));
  auto def = Open({});
  EXPECT_EQ(search::TNearSearcher::kDefMaxQueryNodes, def->MaxQueryNodes);
  EXPECT_EQ(search::TNearSearcher::kDefMaxQueryNodes, def->GetNearSearcher(0)->MaxQueryNodes());
  def.reset();
  // The blanks around 7 are allowed, and the limit must reach the additions as well as the main
  // indexes.
  auto set = Open({"MaxQueryNodes= 7 ", "ADDITION=add_a"});
  EXPECT_EQ(7, set->GetNearSearcher(0)->MaxQueryNodes());
  EXPECT_EQ(7,
            reinterpret_cast<search::TNearSearcher*>(set->Additions.Objects(0))->MaxQueryNodes());
  // Seven terms and the OR above them make eight nodes, one over the limit of 7.
  EXPECT_THROW(set->GetNearSearcher(0)->Exec("OR($30_1,$30_2,$30_3,$30_4,$30_5,$30_6,$30_7)", "",
                                             false, false, false, false, false, false, 0, 0, 0, 0,
                                             0, nullptr, false),
               core::ConvertError);
}

}  // namespace
}  // namespace collection
