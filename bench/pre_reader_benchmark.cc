// The index builder's pre-index reader over about 100 MB of pre-index text
// (lemma and word-form lines of 20,000 documents) against a memchr scan of
// the same bytes for line ends, best of three each; and the two halves of
// the list mode's read-ahead over the same texts, the vocabulary in the
// table: the planning a worker thread does for a text, and the recording
// of the planned texts on the pass's thread.
//
//   pre_reader_benchmark [MB]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "builder/first_index.h"

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 100;
  // Documents of 5,000 bytes of shifts and index lines over a vocabulary of
  // 50,000 words.
  std::vector<std::string> docs;
  size_t total = 0;
  unsigned seed = 1;
  while (total < mb << 20) {
    std::string shifts = "<shifts>\n", index = "<index>\n";
    for (int w = 1; w <= 120; ++w) {
      seed = seed * 1103515245 + 12345;
      const std::string word = "\xf1\xeb\xee\xe2\xee" + std::to_string(seed % 50000);
      shifts += std::to_string(w) + "\t" + std::to_string(w * 7) + "\n";
      const std::string where =
          "\t-1\t99\t" + std::to_string(w) + "|1|" + std::to_string(w / 15 + 1) + "\n";
      index += "z\tSLF\t" + word + where + "z\tLEM\t" + word + where;
    }
    docs.push_back(shifts + "</shifts>\n" + index + "</index>\n");
    total += docs.back().size();
  }
  const std::string dir =
      std::filesystem::temp_directory_path() / ("pre_reader_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  core::TStringList sl;
  sl.Add("SaveDocDateLoad=FALSE");
  std::fclose(stdout);  // the reader's log lines
  // A pass that records every text, read in line; the last id given.
  const auto record_all = [&](builder::TFirstIndex& fi) {
    fi.BeginPass();
    int64_t id = 0;
    for (const std::string& d : docs) {
      fi.AddDoc(0, ++id, 0);
      fi.SetLastDocNamePath("d", "/");
      fi.ProcPreFileStr(id, d, fi.ManualThesItems(), 0, 0);
    }
    return id;
  };
  const double reader = bench::BestOfThreeSeconds([&] {
    builder::TFirstIndex fi(sl, dir, "");
    fi.ResFileDir = fi.TempFileDir = dir;
    record_all(fi);
    fi.EndPass();
  });
  // The vocabulary goes into the table with the first text of each word;
  // the planned texts then find all their names there.
  double plan = 0, record = 0;
  {
    builder::TFirstIndex fi(sl, dir, "");
    fi.ResFileDir = fi.TempFileDir = dir;
    int64_t id = record_all(fi);
    const builder::TFirstIndex::TLinePlanner planner = fi.Planner();
    std::vector<builder::TFirstIndex::TPreParsed> parsed;
    plan = bench::BestOfThreeSeconds([&] {
      parsed.assign(docs.size(), {});
      for (size_t i = 0; i < docs.size(); ++i)
        builder::TFirstIndex::ParsePre(docs[i], 0, false, true, &parsed[i], &planner);
    });
    record = bench::BestOfThreeSeconds([&] {
      std::string shifts;
      for (const builder::TFirstIndex::TPreParsed& p : parsed) {
        fi.AddDoc(0, ++id, 0);
        fi.SetLastDocNamePath("d", "/");
        fi.ApplyPre(id, p, fi.ManualThesItems(), 0, &shifts);
      }
    });
    fi.EndPass();
  }
  size_t lines = 0;
  const double scan = bench::BestOfThreeSeconds([&] {
    lines = 0;
    for (const std::string& d : docs)
      for (const char* p = d.data();
           (p = static_cast<const char*>(std::memchr(p, '\n', d.data() + d.size() - p))); ++p)
        ++lines;
  });
  std::fprintf(stderr,
               "%.1f MB, %zu lines: pre-index reader %.2f s (%.1f MB/s), memchr line scan %.3f s "
               "(%.0f MB/s), ratio %.1f\n",
               total / 1048576.0, lines, reader, total / 1048576.0 / reader, scan,
               total / 1048576.0 / scan, reader / scan);
  std::fprintf(stderr,
               "read ahead: planning on a worker %.2f s (%.0f us a document), recording %.2f s "
               "(%.0f us a document)\n",
               plan, plan * 1e6 / static_cast<double>(docs.size()), record,
               record * 1e6 / static_cast<double>(docs.size()));
  std::filesystem::remove_all(dir);
  return 0;
}
