// The load generator of the Sphinx peer in the server load benchmark
// (server_load.sh): what wrk does for HTTP, over SphinxQL. CONNS
// connections, each on a thread of its own, send the same SELECT one after
// another for SECS seconds (closed loop, like wrk); every answer is read
// whole. Prints one line: requests, errors, requests per second, and the
// median and 99th percentile latency in milliseconds.
//   sphinxql_load PORT SECS CONNS QUERY
#include <mariadb/mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sphinxql_load PORT SECS CONNS QUERY\n");
    return 2;
  }
  const unsigned port = static_cast<unsigned>(std::atoi(argv[1]));
  const double secs = std::atof(argv[2]);
  const int conns = std::atoi(argv[3]);
  const std::string query = argv[4];
  mysql_library_init(0, nullptr, nullptr);
  std::atomic<long> errors{0};
  std::mutex mu;
  std::vector<double> all;  // latencies in ms, guarded by mu
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point end;
  std::vector<std::thread> threads;
  for (int t = 0; t < conns; ++t)
    threads.emplace_back([&] {
      mysql_thread_init();
      MYSQL* db = mysql_init(nullptr);
      if (mysql_real_connect(db, "127.0.0.1", "", "", nullptr, port, nullptr, 0) == nullptr) {
        ++errors;
        ++ready;
        mysql_close(db);
        mysql_thread_end();
        return;
      }
      ++ready;
      while (!go) std::this_thread::yield();
      std::vector<double> mine;
      while (Clock::now() < end) {
        const auto t0 = Clock::now();
        bool ok = mysql_real_query(db, query.data(), query.size()) == 0;
        if (ok) {
          MYSQL_RES* res = mysql_store_result(db);
          ok = res != nullptr;
          if (res) mysql_free_result(res);
        }
        if (!ok) {
          ++errors;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      mysql_close(db);
      mysql_thread_end();
      std::lock_guard<std::mutex> lock(mu);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  while (ready < conns) std::this_thread::yield();
  const auto start = Clock::now();
  end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
  go = true;
  for (auto& t : threads) t.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(all.begin(), all.end());
  auto pct = [&all](double p) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
  };
  std::printf("%zu %ld %.1f %.3f %.3f\n", all.size(), errors.load(), all.size() / took, pct(0.50),
              pct(0.99));
  mysql_library_end();
  return 0;
}
