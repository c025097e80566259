/*
 * Creates Poco XML configurations from a file or from text. Any parsing or I/O exception is turned
 * into Common::Error with a description and the caught cause. CreateXmlConfig is the file variant
 * under a second name.
 */
#include "config/xml/xml_config.h"

#include <ios>
#include <sstream>

#include <Poco/Util/XMLConfiguration.h>

#include "common/exception.h"

namespace Cfg {
namespace Xml {

namespace {

// Error positions are part of the texts peers see; they stay fixed whatever this file looks like.
const char* const SOURCE = "config/src/config/xml/xml_config";

}  // namespace

Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfigFromFile(const std::string& path)
{
    try {
        // AutoPtr takes over the reference the new object starts with, so the configuration is
        // freed when the last AutoPtr goes.
        return new Poco::Util::XMLConfiguration(path);
    } catch (...) {
        Exception::Rethrow(Exception::FormatErrorDescription(
            "Failed to create xml config from the '" + path + "' file.", SOURCE, "CreateXmlConfigFromFile", 27));
    }
}

Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfigFromString(const std::string& xml)
{
    try {
        std::istringstream stream(xml);
        stream >> std::noskipws;
        // The stream is read fully inside the constructor, so it may go out of scope on return.
        return new Poco::Util::XMLConfiguration(stream);
    } catch (...) {
        Exception::Rethrow(Exception::FormatErrorDescription(
            "Failed to create xml config from string.", SOURCE, "CreateXmlConfigFromString", 43));
    }
}

Poco::AutoPtr<Poco::Util::AbstractConfiguration> CreateXmlConfig(const std::string& path)
{
    return CreateXmlConfigFromFile(path);
}

}  // namespace Xml
}  // namespace Cfg
