#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/errors.h"

namespace builder {
namespace {

class DocFilesTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("title", "t_", "");
    Begin();
  }
  void AddDoc(int64_t id, int words0, int words1) {
    fi_->AddDoc(0, id, 0);
    fi_->SetLastDocNamePath("d" + std::to_string(id), "/x");
    for (auto [zone, words] : {std::pair{0, words0}, std::pair{1, words1}}) {
      std::string pre = "<shifts>\n";
      for (int w = 1; w <= words; ++w)
        pre += std::to_string(w) + "\t" + std::to_string(w * 5) + "\n";
      fi_->ProcPreFileStr(id, pre, fi_->ManualThesItems(), zone, 0);
    }
  }
};

TEST_F(DocFilesTest, SortedListAndIdsWithZoneLengths) {
  AddDoc(9, 3, 0);
  AddDoc(2, 1, 4);
  AddDoc(300, 200, 1);
  fi_->EndPass();
  fi_->SortDocFile();
  EXPECT_EQ(fi_->LoadDocCount, 3);
  std::string want;
  core::PutFixed32(&want, 3);
  core::PutFixed32(&want, 2);
  for (int v : {2, 1, 4, 7, 3, 0}) want.push_back(static_cast<char>(v));
  want += std::string("\xa3\x02", 2);  // 300 - 9 = 291
  want += std::string("\xc8\x01", 2);  // 200 words
  want.push_back(1);
  EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_docs_ids_len.dat"), want);
  const std::string tmp = core::testing::ReadFile(dir_ / "idx_docs.tmp");
  ASSERT_EQ(tmp.size(), 4u + 3 * (28 + 8));
  const idx::TDoc2 first = DecodeDoc2(tmp.data() + 4);
  EXPECT_EQ(first.DocId, 2);
  EXPECT_EQ(first.Index, 1);  // its place in the unsorted list
  EXPECT_EQ(core::DecodeFixed32(tmp.data() + 4 + 28 + 4), 4u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idx_shift_info.dat"));
}

TEST_F(DocFilesTest, RepeatedDocIdIsAnError) {
  AddDoc(4, 1, 1);
  AddDoc(4, 2, 2);
  fi_->EndPass();
  try {
    fi_->SortDocFile();
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("repeated DocId 4"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idx_docs_ids_len.dat"));
}

TEST_F(DocFilesTest, TornDocumentListIsAnError) {
  AddDoc(4, 1, 1);
  fi_->EndPass();
  std::string docs = core::testing::ReadFile(dir_ / "et1docs.dat");
  core::testing::WriteFile(dir_ / "et1docs.dat", docs + "xyz");
  EXPECT_THROW(fi_->SortDocFile(), core::CorruptionError);
}

}  // namespace
}  // namespace builder
