/*
 * Slides a window over a document's consecutive positions and tests whether its score under the
 * protected sets beats the one under the unprotected sets. At each position the digests of the
 * document's shingles are looked up with CountOf, the counts become estimates, and two windows,
 * one per side, advance in step. Their scores go to the hit test, and a hit is printed. CountOf
 * reads the digest index, so ConvertToSet must have run on the learning sets first. The lm_
 * variables are read throughout a call and must not change during it.
 */
#include "shingles/formulas.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <utility>

namespace shingles {

double lm_threshold_1 = 1.0;
double lm_threshold_2 = 1.0;
int32_t lm_length = 10;
// At 0 there is no smoothing: in Formula1 and Formula3 a pair or word with count 0 gets the value
// 0, which turns the whole product of its window into 0.
double lm_lambda = 0.0;
double lm_lambda0 = 0.0;
bool lm_log = false;
double lm_factor = 0.0;

namespace {

using Pair = std::pair<double, double>;
using Window = std::deque<Pair>;

// A window of fewer than one position would be evaluated empty.
size_t WindowLength() { return static_cast<size_t>(std::max<int32_t>(lm_length, 1)); }

// Adding 1 keeps the logarithm finite for an estimate of 0, which maps to 0.
double Log1(double v) { return std::log(1.0 + v); }

// Formula1 and Formula3: additive smoothing of one side's word estimate.
double WordValue(int32_t c1, const CShingleSet& side) {
  // n counts list elements, so a digest repeated in the list is counted each time. The 0.01 keeps
  // the divisor above zero when total and lm_lambda are both 0. With c1 = 2, total 100, 50
  // elements and lm_lambda 1 the value is 3 / 150.01, about 0.02.
  const double n = static_cast<double>(side.list.size());
  const double t = static_cast<double>(side.total);
  return (c1 + lm_lambda) / ((t + n * lm_lambda) + 0.01);
}

// The oldest pair's first value, then every pair's second value.
double Score(const Window& w) {
  // The window must not be empty, because front() is read unconditionally. Pairs (0.5, 0.2) and
  // (0.4, 0.3) give 0.5 * 0.2 * 0.3 = 0.03; the 0.4 is not used until its pair is the oldest.
  double s = w.front().first;
  for (const Pair& p : w) s = lm_log ? s + p.second : s * p.second;
  return s;
}

// In logarithm mode both thresholds are ignored and only the margin counts. Otherwise, with the
// default parameters, sp = 0.3 and su = 0.2 hit, while sp = su = 0 does not, because of the sp > 0
// condition.
bool HitWithFactor(double sp, double su) {
  if (lm_log) return sp >= su + lm_factor;
  return su < lm_threshold_2 && (sp >= lm_threshold_1 || (sp >= su + lm_factor && sp > 0));
}

void PrintValues(double sp, double su) { std::cout << "values: \t" << sp << "\t" << su << "\n"; }

// Words of d1 from first (clamped to the list) joined by separator rules of
// the formulas: joined by spaces (Formula1) or each preceded by one (2, 3).
std::string WindowWords(const CShingleSet& d1, long first, long words, bool leadingSpace) {
  std::string text;
  if (words <= 0) return text;
  first = std::max<long>(first, 0);
  // The end is taken from the clamped start, so first = -1 with words = 2 gives words 0 and 1.
  const long end = std::min<long>(first + words, static_cast<long>(d1.list.size()));
  for (long i = first; i < end; ++i) {
    if (leadingSpace || i != first) text.push_back(' ');
    text += d1.list[static_cast<size_t>(i)].text;
  }
  return text;
}

// With a shift of 1, five words make four pairs. This relation also keeps d1.list[k + 1] in range
// for each k of d2 in Formula2.
bool SizesAgree(const CShingleSet& d1, const CShingleSet& d2) {
  if (d1.list.size() == d2.list.size() + 1) return true;
  std::cerr << "Algorithm error; size1=" << d1.list.size() << " size2=" << d2.list.size() << "\n";
  return false;
}

}  // namespace

std::string Excerpt(const std::string& text) {
  if (text.size() <= kExcerptBytes) return text;
  return text.substr(0, kExcerptBytes) + "...";
}

// Without Detailed the first hit ends the search; with it the remaining windows are scored too and
// their words tallied. A one-word text has no pair and gives false without a message.
bool Formula1(CShingleSet& d1, CShingleSet& d2, CShingleSet& P1, CShingleSet& U1, CShingleSet& P2,
              CShingleSet& U2) {
  if (d1.list.empty()) {
    std::cerr << "Error: empty doc shingles\n";
    return false;
  }
  if (!SizesAgree(d1, d2)) return false;
  if (d2.list.empty()) return false;

  const size_t length = WindowLength();
  const size_t positions = d2.list.size();
  Window wp, wu;
  bool hit = false;
  std::map<std::string, int> tally;
  auto sideValues = [&](size_t k, const CShingleSet& one, const CShingleSet& two) {
    const int32_t c1 = one.CountOf(d1.list[k].hash);
    const int32_t c2 = two.CountOf(d2.list[k].hash);
    const double n = static_cast<double>(one.list.size());
    double first = WordValue(c1, one);
    // Estimates how often the pair follows its first word: with lm_lambda 0, c1 = 4 and c2 = 3 it
    // is 3 / 4.01, about 0.75.
    double second = (lm_lambda + c2) / ((n * lm_lambda + c1) + 0.01);
    if (lm_log) {
      first = Log1(first);
      second = Log1(second);
    }
    return Pair(first, second);
  };
  for (size_t k = 0; k < positions; ++k) {
    wp.push_back(sideValues(k, P1, P2));
    wu.push_back(sideValues(k, U1, U2));
    // A text with fewer pairs than the window is still judged, once, at its last position: with
    // lm_length 10 and 4 pairs only k = 3 goes on to the scoring.
    if (wp.size() < length) {
      if (k + 1 < positions) continue;
    } else {
      while (wp.size() > length) {
        wp.pop_front();
        wu.pop_front();
      }
    }
    const double sp = Score(wp);
    const double su = Score(wu);
    if (!HitWithFactor(sp, su)) continue;
    PrintValues(sp, su);
    const std::string words =
        lm_length <= 1
            ? std::string()
            : WindowWords(d1, static_cast<long>(k) - (lm_length - 2), lm_length - 1, false);
    if (!Detailed) {
      std::cout << "string:\n" << Excerpt(words) << "\n";
      return true;
    }
    // The key is the uncut text, so windows that differ only after the excerpt limit are counted
    // apart.
    ++tally[words];
    hit = true;
  }
  for (const auto& [words, count] : tally)
    std::cout << "count: " << count << " string: " << Excerpt(words) << "\n";
  return hit;
}

// Unlike Formula1, it gives no hit for a text with fewer pairs than the window, does not use
// lm_factor, and stops at the first hit whatever Detailed says.
bool Formula2(CShingleSet& d1, CShingleSet& d2, CShingleSet& P1, CShingleSet& U1, CShingleSet& P2,
              CShingleSet& U2) {
  if (d1.list.empty() || d1.total == 0) {
    std::cerr << "Error: empty doc shingles\n";
    return false;
  }
  if (!SizesAgree(d1, d2)) return false;

  const size_t length = WindowLength();
  Window wp, wu;
  auto sideValues = [&](size_t k, const CShingleSet& one, const CShingleSet& two) {
    const double t = static_cast<double>(one.total);
    const double c1 = one.CountOf(d1.list[k].hash);
    const double c1n = one.CountOf(d1.list[k + 1].hash);
    const double c2 = two.CountOf(d2.list[k].hash);
    // lm_lambda0 sets how much a count matters: at 0 each estimate is 1 / t, at 1 it is count / t.
    // With 0.5, a count of 3 and t = 100 it is 0.02.
    const double a = ((c2 * lm_lambda0 + 1.0) - lm_lambda0) / t;
    const double x1 = ((c1 * lm_lambda0 + 1.0) - lm_lambda0) / t;
    double first = x1;
    // a is the divisor below and becomes 0 when lm_lambda0 is 1 and the pair has count 0.
    double second = a == 0 ? 1.0
                           : (1 - lm_lambda) * (((c1n * lm_lambda0 + 1.0) - lm_lambda0) / t) +
                                 (lm_lambda * x1) / a;
    if (lm_log) {
      first = first == 0 ? 0 : std::log(first);
      second = second == 0 ? 0 : std::log(second);
    }
    return Pair(first, second);
  };
  for (size_t k = 0; k < d2.list.size(); ++k) {
    wp.push_back(sideValues(k, P1, P2));
    wu.push_back(sideValues(k, U1, U2));
    if (wp.size() < length) continue;
    while (wp.size() > length) {
      wp.pop_front();
      wu.pop_front();
    }
    const double sp = Score(wp);
    const double su = Score(wu);
    const bool hit =
        lm_log ? sp >= su : su < lm_threshold_2 && (sp >= lm_threshold_1 || (sp >= su && sp > 0));
    if (!hit) continue;
    PrintValues(sp, su);
    std::cout << "String:\n"
              << Excerpt(
                     WindowWords(d1, static_cast<long>(k) - (lm_length - 2), lm_length - 1, true))
              << "\n";
    return true;
  }
  return false;
}

bool Formula3(CShingleSet& d1, CShingleSet& P1, CShingleSet& U1) {
  if (d1.list.empty()) {
    std::cerr << "Error: empty doc shingles\n";
    return false;
  }
  const size_t length = WindowLength();
  std::deque<double> wp, wu;
  auto value = [&](size_t k, const CShingleSet& side) {
    const double v = WordValue(side.CountOf(d1.list[k].hash), side);
    return lm_log ? Log1(v) : v;
  };
  auto score = [](const std::deque<double>& w) {
    // Starts from the neutral value of the operation, 0 for sums and 1 for products, since single
    // words have no leading value as pairs do.
    double s = lm_log ? 0.0 : 1.0;
    for (const double v : w) s = lm_log ? s + v : s * v;
    return s;
  };
  for (size_t k = 0; k < d1.list.size(); ++k) {
    wp.push_back(value(k, P1));
    wu.push_back(value(k, U1));
    if (wp.size() < length) {
      if (k + 1 < d1.list.size()) continue;
    } else {
      while (wp.size() > length) {
        wp.pop_front();
        wu.pop_front();
      }
    }
    const double sp = score(wp);
    const double su = score(wu);
    if (!HitWithFactor(sp, su)) continue;
    PrintValues(sp, su);
    std::cout << "String:\n"
              << Excerpt(WindowWords(d1, static_cast<long>(k) - (lm_length - 2), lm_length, true))
              << "\n";
    return true;
  }
  return false;
}

}  // namespace shingles
