// Fuzz harness: any bytes as the pre-index text of one document (the
// "<index>" and "<shifts>" sections the pipeline writes), read by the
// builder's first pass with both of its readers. The index on the scratch
// folder is started over every 500 inputs (1000 documents), so its files stay small.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "builder/first_index.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "fuzz/fuzz_support.h"

namespace {

std::unique_ptr<builder::TFirstIndex> NewIndex(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  core::TStringList settings;
  settings.Add("SaveDocDateLoad=FALSE");
  auto fi = std::make_unique<builder::TFirstIndex>(settings, dir, "");
  fi->ResFileDir = fi->TempFileDir = dir;
  // A small feature table: the harness never needs millions of names.
  fi->TEST_SetFeatTableSize(1024, 4096);
  fi->AddZone("title", "t_", "");
  fi->BeginPass();
  return fi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::Scratch() + "/first";
  static std::unique_ptr<builder::TFirstIndex> fi;
  static int64_t doc = 0;
  if (fi == nullptr || doc % 1000 == 0) {
    fi.reset();
    fi = NewIndex(dir);
  }
  const std::string_view text = fuzz::AsText(data, size);
  const int32_t zone = size > 0 ? data[0] % 2 : 0;
  try {
    fi->AddDoc(0, ++doc, 0);
    fi->SetLastDocNamePath("d" + std::to_string(doc), "/d");
    fi->ProcPreFileStr(doc, text, fi->ManualThesItems(), zone, 0);
    fi->AddDoc(0, ++doc, 0);
    fi->SetLastDocNamePath("d" + std::to_string(doc), "/d");
    std::string shift_data;
    fi->ProcPreFileStrFast(doc, text, fi->ManualThesItems(), zone, &shift_data, 0);
    fi->SavePoss(-1);
  } catch (const core::Exception&) {
    fi.reset();
  }
  return 0;
}
