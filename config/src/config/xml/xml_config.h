#pragma once

#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace Cfg {
namespace Xml {

// Each parses the whole document at once; the result no longer depends on its source.
Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfigFromFile(const std::string& path);
Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfigFromString(const std::string& xml);
Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfig(const std::string& path);

}  // namespace Xml
}  // namespace Cfg
