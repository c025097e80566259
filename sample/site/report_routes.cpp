/*
 * Serves the report side of the site: HandleReport stores each request's path, raw query and
 * decoded parameters in an EventStore, and HandleEvents reads them back as one JSON object whose
 * "events" array holds, per event, its sequence number, path, raw query and parameters in two
 * forms.
 */
#include <json/json.h>

#include <Poco/NumberParser.h>

#include "routes.h"

namespace SampleSite {
namespace {

Json::Value EventToJson(const ReportEvent& event) {
  Json::Value json(Json::objectValue);
  json["seq"] = Json::UInt64(event.seq);
  json["path"] = event.path;
  json["query"] = event.rawQuery;
  Json::Value params(Json::objectValue);
  Json::Value pairs(Json::arrayValue);
  // For a=1&a=2, params becomes {"a":"1"} while pairs becomes [["a","1"],["a","2"]], in query
  // order.
  for (const auto& [name, value] : event.params) {
    // The first value wins, as for the pid filter; "pairs" keeps every one.
    if (!params.isMember(name)) params[name] = value;
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(value);
    pairs.append(pair);
  }
  json["params"] = params;
  json["pairs"] = pairs;
  return json;
}

}  // namespace

Reply HandleReport(EventStore& events, const Request& request) {
  // TextReply appends a newline, so the body is "OK\n".
  events.Add(request.path, request.rawQuery, request.params);
  return TextReply(200, "OK");
}

Reply HandleEvents(const EventStore& events, const Request& request) {
  Poco::UInt64 since = 0;
  const std::string sinceText = QueryValue(request.params, "since", "0");
  // since defaults to 0; anything that is not an unsigned 64-bit number, such as -1, gets 400
  // naming the text given.
  if (!Poco::NumberParser::tryParseUnsigned64(sinceText, since)) {
    return TextReply(400, "Invalid number (name = 'since', value = '" + sinceText + "').");
  }
  Json::Value list(Json::arrayValue);
  for (const auto& event : events.Select(since, QueryValue(request.params, "pid"))) {
    list.append(EventToJson(event));
  }
  Json::Value root(Json::objectValue);
  root["events"] = list;

  // Empty indentation writes the whole document on one line; emitUTF8 keeps non-ASCII text as
  // UTF-8 instead of escaping it.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  Reply reply;
  reply.contentType = "application/json";
  reply.body = Json::writeString(builder, root) + "\n";
  return reply;
}

}  // namespace SampleSite
