// Shingling speed: the library's one-word and two-word shingles of every
// sample document (tokenising, upper-casing, MD5 of each shingle text),
// against the bare MD5 of the same shingle texts through OpenSSL EVP (the
// physical limit: every shingle has to be hashed). Best of five passes each;
// prints MB/s of document text and the ratio.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "shingles/shingle.h"

namespace {

constexpr int kPasses = 5;

template <typename Body>
double BestSeconds(Body&& body) {
  double best = 1e30;
  for (int i = 0; i < kPasses; ++i) {
    const double start = bench::CpuSeconds();
    body();
    best = std::min(best, bench::CpuSeconds() - start);
  }
  return best;
}

}  // namespace

int main() {
  const std::vector<std::string> documents =
      bench::LoadCorpus(bench::Setting("SHINGLE_BENCH_CORPUS", VOSTREL_SOURCE_DIR "/data/sample"));
  size_t bytes = 0;
  for (const std::string& d : documents) bytes += d.size();

  // The shingle texts, prepared once for the bare loop.
  std::vector<std::string> texts;
  for (const std::string& d : documents)
    for (int n = 1; n <= 2; ++n) {
      shingles::CShingleSet set;
      shingles::BuildShinglesFromText(d, set, n);
      for (const shingles::CShingle& s : set.list) texts.push_back(s.text);
    }

  size_t sink = 0;
  const double shingling = BestSeconds([&] {
    for (const std::string& d : documents) {
      shingles::CShingleSet one, two;
      shingles::BuildShinglesFromText(d, one, 1);
      shingles::BuildShinglesFromText(d, two, 2);
      sink += one.list.size() + two.list.size();
    }
  });
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const double bare = BestSeconds([&] {
    unsigned char out[16];
    unsigned int len = 0;
    for (const std::string& t : texts) {
      EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
      EVP_DigestUpdate(ctx, t.data(), t.size());
      EVP_DigestFinal_ex(ctx, out, &len);
      sink += out[0];
    }
  });
  EVP_MD_CTX_free(ctx);

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("documents %zu, %.2f MB, %zu shingles (checksum %zu)\n", documents.size(), mb,
              texts.size(), sink % 10);
  std::printf("shingling      %8.2f MB/s\n", mb / shingling);
  std::printf("bare EVP MD5   %8.2f MB/s\n", mb / bare);
  std::printf("ratio shingling / bare MD5: %.2f\n", bare / shingling);
  return 0;
}
