// Fuzz harness: the bytes after the first become one file of a small real
// index folder (the first byte picks which, by name order: description,
// page indexes and their page directories, postings, document feature
// lists, stored fields, ids and lengths, value indexes, names); the folder
// is then opened in both modes and searched, and the file put back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "fuzz/fuzz_index_folder.h"
#include "index/doc_data_fields.h"
#include "search/near_searcher.h"

namespace {

void Search(bool load_memory) {
  search::TNearSearcher s(fuzz::IndexFolder(), "", load_memory);
  for (const char* q : {"$30_1", "$30_2", "AND($30_1, $30_3)", "OR($30_2, $30_4)", "$ALL_DOCS",
                        "NEAR(3, $30_1, $30_2)", "$40_1-100000", "$41_1", "$42_1"}) {
    try {
      auto r = fuzz::Exec(s, q, load_memory);
      if (r != nullptr && std::string(q) == "$ALL_DOCS") r = s.OrderBy(std::move(r), -40, nullptr);
      fuzz::Drain(r.get());
    } catch (const core::Exception&) {
    }
  }
  for (int64_t doc = 0; doc <= 4; ++doc) {
    try {
      idx::TDoc2 d2;
      (void)s.FindDocById(doc, d2);
      (void)s.GetDocLPFById(doc, 0);
      (void)s.GetDocLen(doc, 0);
      if (idx::TDocDataFields* f = s.GetDocDataFields(doc)) (void)f;
      (void)s.GetDopValByDocIndex(static_cast<int32_t>(doc), 40);
      (void)s.GetDopValByDocIndex(static_cast<int32_t>(doc), 42);
      (void)s.GetFeatName(30, static_cast<int32_t>(doc) + 1);
    } catch (const core::Exception&) {
    }
  }
  (void)s.GetFeatTypeInfo(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& names = fuzz::IndexFiles();
  const std::string path = fuzz::IndexFolder() + "/" + names[data[0] % names.size()];
  const std::string original = fuzz::ReadBytes(path);
  fuzz::WriteBytes(path, fuzz::AsText(data + 1, size - 1));
  for (bool load : {false, true}) {
    try {
      Search(load);
    } catch (const core::Exception&) {
    }
  }
  fuzz::WriteBytes(path, original);
  return 0;
}
