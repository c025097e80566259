#pragma once

#include <string>
#include <utility>
#include <vector>

namespace SampleSite {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// One request as the routes see it: the path and the query already decoded.
struct Request {
  std::string method;
  std::string path;
  std::string rawQuery;
  QueryParams params;
};

// What a route answers; the sender writes it, possibly through a fault.
struct Reply {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

// First value of a query parameter, or fallback when it is absent.
std::string QueryValue(const QueryParams& params, const std::string& name,
                       const std::string& fallback = std::string());
bool HasQueryValue(const QueryParams& params, const std::string& name);

Reply TextReply(int status, const std::string& text);

}  // namespace SampleSite
