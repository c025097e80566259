#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <json/value.h>

namespace SampleTesting {

// Where the build put the packed sample product (archive.mac.tar.gz and
// config.mac.xml).
std::string SampleProductDir();

struct HttpAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
};

// The sample site, started on a free port of 127.0.0.1 for the life of the
// object and stopped by its destructor; it also ends when this process dies.
class SampleSiteProcess {
 public:
  // `options` are extra command-line options, e.g. {"--product-dir", dir}.
  // Throws std::runtime_error when the site does not come up.
  explicit SampleSiteProcess(const std::vector<std::string>& options = {});
  ~SampleSiteProcess();
  SampleSiteProcess(const SampleSiteProcess&) = delete;
  SampleSiteProcess& operator=(const SampleSiteProcess&) = delete;

  unsigned Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by pathAndQuery, which starts with "/".
  std::string Url(const std::string& pathAndQuery) const;

  // A GET of pathAndQuery sent exactly as written (no normalisation).
  HttpAnswer Get(const std::string& pathAndQuery) const;
  // The recorded report events: the "events" array of /events?<query>.
  Json::Value Events(const std::string& query = std::string()) const;
  // A /control/... request that must succeed, e.g.
  // Control("/control/fail?path=/product/archive.mac.tar.gz&mode=drop").
  void Control(const std::string& pathAndQuery) const;

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  unsigned port_ = 0;
};

}  // namespace SampleTesting
