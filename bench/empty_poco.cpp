// A program that does nothing but load what setuptool links (Poco Util, XML
// and Foundation, and the C++ library): the start-up floor those libraries set.
#include <Poco/AutoPtr.h>
#include <Poco/Path.h>
#include <Poco/Util/XMLConfiguration.h>

int main(int argc, char*[])
{
    // Never taken; it makes the program need every library.
    if (argc > 100) {
        Poco::AutoPtr<Poco::Util::XMLConfiguration> config(new Poco::Util::XMLConfiguration);
        return static_cast<int>(Poco::Path::temp().size());
    }
    return 0;
}
