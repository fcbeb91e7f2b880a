// What the benchmarks share: a reporter that keeps each run's time and size for a closing
// table, and the resident memory a piece of work reaches.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tr::bench {

// Keeps each run's real time (ms) and its "bytes" counter by function name.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double ms = 0;
    double bytes = 0;
  };
  std::map<std::string, Result> results;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      Result& out = results[r.run_name.function_name];
      out.ms = r.GetAdjustedRealTime();
      auto bytes = r.counters.find("bytes");
      if (bytes != r.counters.end()) out.bytes = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// A kB figure of /proc/self/status ("VmRSS", "VmHWM"), in MiB; -1 when unknown.
inline double status_mib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  double mib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      mib = std::strtod(line + length + 1, nullptr) / 1024.0;
      break;
    }
  std::fclose(status);
  return mib;
}

// The resident memory `work` reaches above what the process held before it: the peak is reset
// (clear_refs 5) just before and read just after; -1 when unknown.
inline double peak_mib(const std::function<void()>& work) {
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear) return -1;
  const bool reset = std::fputs("5", clear) >= 0;
  if (std::fclose(clear) != 0 || !reset) return -1;
  malloc_trim(0);  // what earlier runs freed is not counted as held before
  const double before = status_mib("VmRSS");
  work();
  const double peak = status_mib("VmHWM");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

}  // namespace tr::bench
