// Fuzz harness: any bytes as a Paradox table; what follows the first
// kBlobMark in the input becomes the table's blob file (".MB"). Every field
// of every record is read, blobs through their streams, forwards and back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/pdx.h"
#include "core/stream.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kBlobMark = "\n--MB--\n";

void ReadAll(core::TPdx& t) {
  int records = 0;
  for (t.First(); !t.Eof() && records < 2000; t.Next(), ++records) {
    for (int i = 0; i < t.FieldCount(); ++i) {
      const core::TPdxField& f = t.Fields(i);
      (void)t.AsString(f.Name);
      (void)t.IsNull(f.Name);
      if (f.Kind == core::TPdxFieldKind::fkMemo || f.Kind == core::TPdxFieldKind::fkBlob ||
          f.Kind == core::TPdxFieldKind::fkFmtMemo || f.Kind == core::TPdxFieldKind::fkGraphic ||
          f.Kind == core::TPdxFieldKind::fkOle) {
        auto blob = t.CreateBlobStream(f, core::TBlobStreamMode::bmRead);
        (void)blob->Size();
      } else if (f.Kind != core::TPdxFieldKind::fkString &&
                 f.Kind != core::TPdxFieldKind::fkBytes) {
        (void)t.AsFloat(f.Name);
        (void)t.AsInteger(f.Name);
      }
    }
  }
  t.Last();
  t.Prior();
  t.SetRecNo(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::AsText(data, size);
  const size_t mark = in.find(kBlobMark);
  const std::string db = fuzz::Scratch() + "/t.DB", mb = fuzz::Scratch() + "/t.MB";
  fuzz::WriteBytes(db, in.substr(0, mark));
  std::error_code ec;
  if (mark == std::string_view::npos)
    std::filesystem::remove(mb, ec);
  else
    fuzz::WriteBytes(mb, in.substr(mark + kBlobMark.size()));
  try {
    core::TPdx t;
    t.SetTableName(db);
    t.Open();
    ReadAll(t);
  } catch (const core::Exception&) {
  }
  return 0;
}
