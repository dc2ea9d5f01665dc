// How a benchmark program states what it measures, so that the report
// script only formats: the program's title, method and goals go into the
// JSON output's context, and every figure becomes one benchmark entry whose
// counters hold its min and median over the runs, its baseline's min and
// median, the ratio of the medians, the goal's limit and whether it was
// met, and whose label holds its texts.
//
// Context keys: bench_title, bench_method, bench_goals.
// Counters: min, median, runs, base_min, base_median, ratio, limit, met
// (1 or 0; absent when the figure has no goal).
// Label: "<what>|<unit>|<baseline>|<goal>|<note>", any of them empty; a
// note alone, with no samples, says why a figure could not be measured.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline double Min(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// The value below which the given share of the values lie.
inline double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[rank == 0 ? 0 : rank - 1];
}

// The least-squares line y = fixed + perX * x through the points.
struct Line {
  double fixed = NAN;
  double perX = NAN;
};

inline Line FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return {};
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  if (d == 0) return {};
  Line line;
  line.perX = (static_cast<double>(n) * sxy - sx * sy) / d;
  line.fixed = (sy - line.perX * sx) / static_cast<double>(n);
  return line;
}

// How a figure's goal is judged, always on the medians.
enum class Goal { None, RatioAtMost, AtMost, Below, AtLeast };

// One line of the report, made in one statement:
//   Publish(Figure::Of(name, what, unit, samples).Beside(baseline, its samples).Aim(goal, limit, text));
struct Figure {
  std::string name;  // the entry's name in the JSON, unique in the program
  std::string what;  // what the figure is, for the reader
  std::string unit;  // of the figure and of its baseline
  std::vector<double> samples;
  std::string baseline;  // what the baseline is; empty when there is none
  std::vector<double> baselineSamples;
  std::string goalText;
  Goal goal = Goal::None;
  double limit = NAN;
  std::string note;  // why a figure is missing, or what to bear in mind
  // Min and median when they are not those of the samples (a line fitted
  // through the minima and one through the medians, say).
  double minOverride = NAN;
  double medianOverride = NAN;
  double baseMinOverride = NAN;
  double baseMedianOverride = NAN;

  static Figure Of(std::string name, std::string what, std::string unit, std::vector<double> samples = {}) {
    Figure f;
    f.name = std::move(name);
    f.what = std::move(what);
    f.unit = std::move(unit);
    f.samples = std::move(samples);
    return f;
  }
  Figure& Beside(std::string text, std::vector<double> values) {
    baseline = std::move(text);
    baselineSamples = std::move(values);
    return *this;
  }
  Figure& Aim(Goal kind, double value, std::string text) {
    goal = kind;
    limit = value;
    goalText = std::move(text);
    return *this;
  }
  Figure& Note(std::string text) {
    note = std::move(text);
    return *this;
  }
  // The min and median of the figure and of its baseline, given.
  Figure& Given(double min, double median, double baseMin, double baseMedian) {
    minOverride = min;
    medianOverride = median;
    baseMinOverride = baseMin;
    baseMedianOverride = baseMedian;
    return *this;
  }
};

inline double Pick(double over, double fromSamples) { return std::isnan(over) ? fromSamples : over; }

// Writes the program's title, method and goals into the output's context.
inline void Describe(const std::string& title, const std::string& method, const std::string& goals) {
  benchmark::AddCustomContext("bench_title", title);
  benchmark::AddCustomContext("bench_method", method);
  benchmark::AddCustomContext("bench_goals", goals);
}

// Registers the figure as one entry of the output, and prints it.
inline void Publish(const Figure& f) {
  const double min = Pick(f.minOverride, Min(f.samples));
  const double median = Pick(f.medianOverride, Median(f.samples));
  const double baseMin = Pick(f.baseMinOverride, Min(f.baselineSamples));
  const double baseMedian = Pick(f.baseMedianOverride, Median(f.baselineSamples));
  const double ratio = baseMedian != 0 ? median / baseMedian : NAN;
  int met = -1;
  if (!std::isnan(median)) {
    switch (f.goal) {
      case Goal::None: break;
      case Goal::RatioAtMost: met = std::isnan(ratio) ? -1 : ratio <= f.limit; break;
      case Goal::AtMost: met = median <= f.limit; break;
      case Goal::Below: met = median < f.limit; break;
      case Goal::AtLeast: met = median >= f.limit; break;
    }
  }
  std::printf("%-48s min %12.4f median %12.4f %s", f.what.c_str(), min, median, f.unit.c_str());
  if (!std::isnan(baseMedian)) std::printf("  baseline %12.4f / %12.4f, ratio %.3f", baseMin, baseMedian, ratio);
  if (met >= 0) std::printf("  goal %s: %s", f.goalText.c_str(), met ? "met" : "not met");
  if (!f.note.empty()) std::printf("  (%s)", f.note.c_str());
  std::printf("\n");
  const Figure copy = f;
  benchmark::RegisterBenchmark(f.name.c_str(), [=](benchmark::State& state) {
    // The console's time column shows the median where the figure is a
    // time, and zero where it is not.
    const double perSecond = copy.unit == "ms" ? 1e3 : copy.unit == "µs" ? 1e6 : copy.unit == "ns" ? 1e9 : 0;
    for (auto _ : state) state.SetIterationTime(std::isnan(median) || perSecond == 0 ? 0 : median / perSecond);
    const auto put = [&](const char* key, double value) {
      if (!std::isnan(value)) state.counters[key] = value;
    };
    put("min", min);
    put("median", median);
    put("runs", copy.samples.empty() ? NAN : static_cast<double>(copy.samples.size()));
    put("base_min", baseMin);
    put("base_median", baseMedian);
    put("ratio", std::isnan(baseMedian) ? NAN : ratio);
    put("limit", copy.goal == Goal::None ? NAN : copy.limit);
    put("met", met < 0 ? NAN : met);
    state.SetLabel(copy.what + "|" + copy.unit + "|" + copy.baseline + "|" + copy.goalText + "|" + copy.note);
  })->Iterations(1)->UseManualTime();
}

// Runs what was registered; the exit code of a program that only publishes.
inline int RunPublished(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
