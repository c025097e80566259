#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "site_types.h"

namespace SampleSite {

// A failure the site plays on purpose for one path, so tests can see how a
// client copes with a broken server.
struct Fault {
  enum class Mode { Status, Drop, Slow };
  Mode mode = Mode::Status;
  int status = 500;           // Status: the answer's status code
  long remaining = -1;        // requests it still applies to; -1 = until reset
  long dropAfter = -1;        // Drop: body bytes sent before closing; -1 = half
  long chunkBytes = 64;       // Slow: bytes per write
  long delayMs = 20;          // Slow: pause after each write
};

// Reads a fault from the query of /control/fail; fills `error` and returns
// nothing when the query is not a valid fault.
std::optional<Fault> ParseFault(const QueryParams& params, std::string& error);

class FaultStore {
 public:
  void Set(const std::string& path, const Fault& fault);
  // The fault for the path, counting one use of it.
  std::optional<Fault> Take(const std::string& path);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, Fault> faults_;
};

}  // namespace SampleSite
