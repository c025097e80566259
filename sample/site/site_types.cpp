/*
 * Small helpers over decoded query pairs and plain-text replies, shared by every route.
 */
#include "site_types.h"

namespace SampleSite {

// Linear scan returning the first match, so for a=1&a=2 the value is "1".
std::string QueryValue(const QueryParams& params, const std::string& name,
                       const std::string& fallback) {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return fallback;
}

bool HasQueryValue(const QueryParams& params, const std::string& name) {
  for (const auto& param : params) {
    if (param.first == name) return true;
  }
  return false;
}

Reply TextReply(int status, const std::string& text) {
  Reply reply;
  reply.status = status;
  // Body gets a trailing newline; status and content type keep the Reply defaults unless set.
  reply.body = text + "\n";
  return reply;
}

}  // namespace SampleSite
