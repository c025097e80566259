/*
 * Keeps report events in arrival order under one mutex, numbering each from a counter that Clear
 * resets. Select returns copies newer than a given sequence number, optionally filtered by pid.
 */
#include "event_store.h"

namespace SampleSite {

void EventStore::Add(const std::string& path, const std::string& rawQuery,
                     const QueryParams& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pre-increment: the first event after construction or Clear gets sequence number 1, so since =
  // 0 selects everything.
  events_.push_back(ReportEvent{++lastSeq_, path, rawQuery, params});
}

std::vector<ReportEvent> EventStore::Select(std::uint64_t since, const std::string& pid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ReportEvent> selected;
  for (const auto& event : events_) {
    // Since is exclusive: since = 5 returns events from 6 on.
    if (event.seq <= since) continue;
    if (!pid.empty() && QueryValue(event.params, "pid") != pid) continue;
    // Copies are returned, so callers can read them after the lock is released.
    selected.push_back(event);
  }
  return selected;
}

void EventStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  // Numbers restart, so a client polling with an older since value misses events added after a
  // reset until the count passes it again.
  lastSeq_ = 0;
}

}  // namespace SampleSite
