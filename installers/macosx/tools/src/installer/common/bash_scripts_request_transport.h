#pragma once

#include <string>

#include "reports/request_transport.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

// Delivers a URL with the GET script; the status is what system() returned.
class BashScriptsRequestTransport : public Platforms::Installer::Reports::RequestTransport {
public:
    int Send(const std::string& url) override;
};

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
