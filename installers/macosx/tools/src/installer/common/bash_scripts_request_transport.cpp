/*
 * Sends a GET request for a URL through the curl script run under bash, returning system()'s raw
 * status.
 */
#include "installer/common/bash_scripts_request_transport.h"

#include "installer/common/bash_scripts.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

int BashScriptsRequestTransport::Send(const std::string& url)
{
    return RunBashScript(BashScriptSendGetRequest(url));
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
