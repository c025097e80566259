// The sample installation site: serves the product and the installation
// pages, records report events and fails on request, all on 127.0.0.1.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberParser.h>

#include "site.h"

namespace {

// Defaults come from build-time macros; the command line can replace each one.
struct Options {
  unsigned port = 0;  // 0: any free port
  SampleSite::SiteOptions site{SAMPLE_SITE_PRODUCT_DIR, SAMPLE_SITE_PAGES_DIR};
};

const char* const USAGE =
    "usage: sample_site [--port N] [--product-dir DIR] [--pages-dir DIR]\n";

// Every option takes exactly one value, so a name given last without a value fails; a repeated
// option keeps its last value, and ports above 65535 are refused.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--port") {
      if (!Poco::NumberParser::tryParseUnsigned(value, options.port) || options.port > 65535) {
        return false;
      }
    } else if (name == "--product-dir") {
      options.site.productDir = value;
    } else if (name == "--pages-dir") {
      options.site.pagesDir = value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << USAGE;
    // Bad options give exit code 2, distinct from the 1 for a failed start.
    return 2;
  }

  // Block the stop signals before any server thread exists, so only the
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    SampleSite::Site site(options.site);
    // The socket binds to loopback only; port 0 lets the system pick a free one.
    Poco::Net::ServerSocket socket(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(options.port)));
    auto params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(16);
    params->setMaxQueued(64);
    // The site is declared before the server, so it is destroyed after it and outlives every
    // handler the server runs.
    Poco::Net::HTTPServer server(site.CreateHandlerFactory(), socket, params);
    server.start();
    // The port comes from the bound socket, so port 0 prints the one actually chosen; endl
    // flushes, which a reader of a piped stdout needs to see the line at once.
    std::cout << "listening on http://127.0.0.1:" << socket.address().port() << "/" << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives.
    sigwait(&stopSignals, &received);
    server.stopAll(true);
  } catch (const std::exception& error) {
    std::cerr << "sample_site: " << error.what() << std::endl;
    // Start failures such as a port already in use end here with exit code 1.
    return 1;
  }
  return 0;
}
