#pragma once

#include <optional>

#include <Poco/Net/HTTPServerResponse.h>

#include "fault_store.h"
#include "site_types.h"

namespace SampleSite {

// Writes the reply, played through the fault when there is one (a status
// fault is answered before the route runs, so only drop and slow reach here).
void SendReply(Poco::Net::HTTPServerResponse& response, const Reply& reply,
               const std::optional<Fault>& fault);

}  // namespace SampleSite
