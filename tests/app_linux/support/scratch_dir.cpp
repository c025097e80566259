/*
 * At construction, mkdtemp makes a unique folder. Make and Write hand out paths under it, making
 * parent folders as needed; Write also fills the file and may mark it executable. The destructor
 * removes the whole tree.
 */
#include "support/scratch_dir.h"

#include <sys/stat.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace AppLinuxTest {

ScratchDir::ScratchDir()
{
    std::string pattern = Poco::Path::temp() + "setupapp-linux-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards `pattern` holds the made
    // folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // Removal errors are swallowed so the destructor never throws.
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string ScratchDir::Make(const std::string& relative) const
{
    const std::string path = path_ + "/" + relative;
    Poco::File(Poco::Path(path).parent()).createDirectories();
    return path;
}

std::string ScratchDir::Write(const std::string& relative, const std::string& text, bool executable) const
{
    const std::string path = Make(relative);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    if (executable)
        ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace AppLinuxTest
