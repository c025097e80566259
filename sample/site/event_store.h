#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "site_types.h"

namespace SampleSite {

// A report event as it arrived: its order, the raw query and the decoded pairs.
struct ReportEvent {
  std::uint64_t seq = 0;
  std::string path;
  std::string rawQuery;
  QueryParams params;
};

// Shared by all server threads.
class EventStore {
 public:
  void Add(const std::string& path, const std::string& rawQuery, const QueryParams& params);
  // Events with a sequence number above `since`; when pid is not empty, only
  // those whose "pid" parameter equals it.
  std::vector<ReportEvent> Select(std::uint64_t since, const std::string& pid) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ReportEvent> events_;
  std::uint64_t lastSeq_ = 0;
};

}  // namespace SampleSite
