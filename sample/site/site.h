#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "event_store.h"
#include "fault_store.h"
#include "site_types.h"

namespace SampleSite {

struct SiteOptions {
  std::string productDir;  // served under /product/
  std::string pagesDir;    // served for every path no other route takes
};

// The routing table and the state shared by all requests.
class Site {
 public:
  explicit Site(const SiteOptions& options);

  Poco::Net::HTTPRequestHandlerFactory::Ptr CreateHandlerFactory();

  struct Route {
    // A path ending in "/" takes everything below it; any other takes itself
    // and everything below "<path>/".
    std::string path;
    // Whether /control/fail may break it.
    bool faultable;
    std::function<Reply(const Request&)> handle;
  };
  const Route* FindRoute(const std::string& path) const;
  FaultStore& Faults() { return faults_; }

 private:
  void AddFileRoute(const std::string& prefix, const std::string& dir);

  std::vector<Route> routes_;
  EventStore events_;
  EventStore stages_;  // stage records of the installation pages
  FaultStore faults_;
};

}  // namespace SampleSite
