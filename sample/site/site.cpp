/*
 * Turns each HTTP request into a Request, finds the first matching route in the Site's table and
 * writes that route's Reply. One factory hands a fresh handler to every request, and all handlers
 * share the single Site, so the event stores and the fault store are the only state carried
 * between requests. A faultable route consults the fault store before it runs: a status fault
 * answers instead of the route, while a drop or slow fault shapes how the route's reply is sent.
 */
#include "site.h"

#include <exception>
#include <memory>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include "reply_sender.h"
#include "routes.h"

namespace SampleSite {
namespace {

// "/product/" takes "/product/" and "/product/a.gz" but not "/product"; "/report" takes "/report"
// and "/report/x" but not "/reports".
bool RouteTakes(const std::string& routePath, const std::string& path) {
  if (routePath.back() == '/') return path.compare(0, routePath.size(), routePath) == 0;
  return path == routePath || path.compare(0, routePath.size() + 1, routePath + "/") == 0;
}

class SiteRequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit SiteRequestHandler(Site& site) : site_(site) {}

  void handleRequest(Poco::Net::HTTPServerRequest& httpRequest,
                     Poco::Net::HTTPServerResponse& response) override {
    Request request;
    request.method = httpRequest.getMethod();
    try {
      // Poco::URI throws on a malformed URI, which becomes 400 before any route runs.
      const Poco::URI uri(httpRequest.getURI());
      request.path = uri.getPath();
      request.rawQuery = uri.getRawQuery();
      request.params = uri.getQueryParameters();
    } catch (const std::exception&) {
      SendReply(response, TextReply(400, "Malformed request URI."), std::nullopt);
      return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      SendReply(response, TextReply(405, "Only GET and HEAD are served."), std::nullopt);
      return;
    }
    // The "/" route added last takes every path that starts with "/", so only a path without a
    // leading slash gets 404 here.
    const Site::Route* route = site_.FindRoute(request.path);
    if (!route) {
      SendReply(response, TextReply(404, "Not found."), std::nullopt);
      return;
    }
    // Taking counts one use of the fault even for HEAD; routes that are not faultable, such as
    // /control/, never consume one.
    const auto fault = route->faultable ? site_.Faults().Take(request.path) : std::nullopt;
    if (fault && fault->mode == Fault::Mode::Status) {
      // The route does not run, so a status fault on /report records no event.
      SendReply(response, TextReply(fault->status, "Failing on purpose."), std::nullopt);
      return;
    }
    Reply reply;
    try {
      reply = route->handle(request);
    } catch (const std::exception& error) {
      // Any exception from a route becomes 500 with its message as the body; the fault taken above
      // still applies to this reply.
      reply = TextReply(500, error.what());
    }
    SendReply(response, reply, fault);
  }

 private:
  Site& site_;
};

class SiteHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit SiteHandlerFactory(Site& site) : site_(site) {}

  Poco::Net::HTTPRequestHandler* createRequestHandler(
      const Poco::Net::HTTPServerRequest&) override {
    // Each request gets its own handler; only the Site reference is shared.
    return new SiteRequestHandler(site_);
  }

 private:
  Site& site_;
};

}  // namespace

// FindRoute takes the first match, so order matters: "/product/" must come before the catch-all
// "/", and the specific routes before it too.
Site::Site(const SiteOptions& options) {
  AddFileRoute("/product/", options.productDir);
  routes_.push_back({"/report", true, [this](const Request& r) { return HandleReport(events_, r); }});
  routes_.push_back({"/events", false, [this](const Request& r) { return HandleEvents(events_, r); }});
  routes_.push_back({"/control/", false,
                     [this](const Request& r) { return HandleControl(faults_, events_, r); }});
  // The installation pages record the stages of their flow here, so demos and
  // tests can follow them; /demo/status lists them as /events lists events.
  routes_.push_back({"/demo/stage", false, [this](const Request& r) { return HandleReport(stages_, r); }});
  // Stages go to their own store, so /events never shows them and /demo/status never shows
  // reports.
  routes_.push_back({"/demo/status", false, [this](const Request& r) { return HandleEvents(stages_, r); }});
  // Pages come last: they take every path the routes above leave.
  AddFileRoute("/", options.pagesDir);
}

void Site::AddFileRoute(const std::string& prefix, const std::string& dir) {
  // prefix and dir are captured by value, since the lambda outlives this call; for "/product/" a
  // path "/product/a/b.gz" becomes "a/b.gz", and for "/" the path "/" becomes "", which
  // ServeFileUnder turns into index.html.
  routes_.push_back({prefix, true, [prefix, dir](const Request& r) {
                       return ServeFileUnder(dir, r.path.substr(prefix.size()));
                     }});
}

// A linear scan in insertion order; returns a pointer into routes_, valid while the Site lives.
const Site::Route* Site::FindRoute(const std::string& path) const {
  for (const auto& route : routes_) {
    if (RouteTakes(route.path, path)) return &route;
  }
  return nullptr;
}

Poco::Net::HTTPRequestHandlerFactory::Ptr Site::CreateHandlerFactory() {
  return new SiteHandlerFactory(*this);
}

}  // namespace SampleSite
