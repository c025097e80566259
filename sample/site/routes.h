#pragma once

#include <string>

#include "event_store.h"
#include "fault_store.h"
#include "site_types.h"

// The site's answers, one function per kind of request; the server maps paths
// to them.
namespace SampleSite {

// /report: records the event and answers 200.
Reply HandleReport(EventStore& events, const Request& request);

// /events[?since=N][&pid=P]: the recorded events as JSON.
Reply HandleEvents(const EventStore& events, const Request& request);

// /control/fail?path=P&mode=..., /control/reset.
Reply HandleControl(FaultStore& faults, EventStore& events, const Request& request);

// A file below root named by a URL path relative to it; never anything
// outside root.
Reply ServeFileUnder(const std::string& root, const std::string& relativePath);

}  // namespace SampleSite
