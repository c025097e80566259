/*
 * Serves a file from a directory for a URL path relative to it, in two checks: the path is first
 * joined component by component, refusing any that could climb, then both root and file are
 * resolved with realpath and the file must still lie strictly inside the resolved root. Only
 * regular files are sent, with a content type chosen from the resolved name's extension.
 */
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/StringTokenizer.h>

#include "routes.h"

namespace SampleSite {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// Joins the URL path below root, refusing every component that could leave it.
std::optional<std::string> JoinBelow(const std::string& root, const std::string& relativePath) {
  if (relativePath.find('\0') != std::string::npos) return std::nullopt;
  std::string joined = root;
  // Empty parts are skipped, so "a//b" joins as root/a/b and a leading slash adds nothing.
  Poco::StringTokenizer parts(relativePath, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
  for (const auto& part : parts) {
    if (part == "." || part == ".." || part.find('\\') != std::string::npos) return std::nullopt;
    joined += "/" + part;
  }
  return joined;
}

std::string ContentTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"json", "application/json"},
      {"xml", "application/xml"}, {"gz", "application/gzip"},
      {"png", "image/png"}, {"svg", "image/svg+xml"}, {"txt", "text/plain; charset=utf-8"}};
  // Poco takes the text after the last dot, so "archive.mac.tar.gz" maps by "gz"; the lookup is
  // case-sensitive, so "PAGE.HTML" gets application/octet-stream.
  const auto found = types.find(Poco::Path(path).getExtension());
  return found == types.end() ? "application/octet-stream" : found->second;
}

}  // namespace

Reply ServeFileUnder(const std::string& root, const std::string& relativePath) {
  std::string relative = relativePath;
  // "" and "docs/" both become requests for an index.html.
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  const auto joined = JoinBelow(root, relative);
  if (!joined) return TextReply(403, "Forbidden path.");

  // A symbolic link below root must not lead out of it either.
  const auto realRoot = RealPath(root);
  const auto realFile = RealPath(*joined);
  // A path that does not exist, or a root that does not, gives 404.
  if (!realRoot || !realFile) return TextReply(404, "Not found.");
  // Comparing with root plus "/" keeps a sibling such as /srv/pages2 from passing for root
  // /srv/pages, and also refuses the root itself.
  if (realFile->compare(0, realRoot->size() + 1, *realRoot + "/") != 0) {
    return TextReply(403, "Forbidden path.");
  }
  // Directories and other non-regular files answer 404.
  if (!Poco::File(*realFile).isFile()) return TextReply(404, "Not found.");

  std::ifstream in(*realFile, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // A file that cannot be opened leaves the stream failed and answers 500.
  if (!in) return TextReply(500, "The file cannot be read.");
  Reply reply;
  // The type comes from the resolved path, so a link named x.html pointing to y.txt is sent as
  // text/plain.
  reply.contentType = ContentTypeFor(*realFile);
  reply.body = content.str();
  return reply;
}

}  // namespace SampleSite
