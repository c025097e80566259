#pragma once

#include <string>

namespace Platforms {
namespace Installer {
namespace Reports {

// Delivers one URL; the status means whatever the transport says it means.
class RequestTransport {
public:
    virtual ~RequestTransport() = default;
    virtual int Send(const std::string& url) = 0;
};

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
