/*
 * Handles the test site's control requests. "/control/reset" clears both stores, and
 * "/control/fail" installs a fault for a path that must start with '/'. Any other control path
 * gets a 404.
 */
#include "routes.h"

namespace SampleSite {

Reply HandleControl(FaultStore& faults, EventStore& events, const Request& request) {
  if (request.path == "/control/reset") {
    faults.Clear();
    // Events are cleared with the faults, so their sequence numbers restart at 1.
    events.Clear();
    return TextReply(200, "OK");
  }
  if (request.path == "/control/fail") {
    const std::string path = QueryValue(request.params, "path");
    // For example, "path=report" is rejected with 400, while "path=/report" passes.
    if (path.empty() || path[0] != '/') {
      return TextReply(400, "The path must start with '/' (path = '" + path + "').");
    }
    std::string error;
    // ParseFault fills error on failure, and that text becomes the 400 body.
    const auto fault = ParseFault(request.params, error);
    if (!fault) return TextReply(400, error);
    // Replaces any fault already set for the same path.
    faults.Set(path, *fault);
    return TextReply(200, "OK");
  }
  return TextReply(404, "Unknown control request.");
}

}  // namespace SampleSite
