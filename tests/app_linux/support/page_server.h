#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/http_listener.h"

namespace AppLinuxTest {

struct SeenRequest {
    std::string target;  // as sent: path, "?" and the raw query
    std::string path;    // up to the "?"
    std::string query;   // after the "?", still escaped; empty without one
};

// An HTTP server on 127.0.0.1 (a free port) serving the pages a test sets,
// and a small HTML page for any other path. Every request is recorded.
class PageServer {
public:
    PageServer();

    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path) const;
    // The HTML answered for `path` (matched without the query).
    void SetPage(const std::string& path, const std::string& html);

    std::vector<SeenRequest> Requests() const;
    std::vector<SeenRequest> RequestsTo(const std::string& path) const;
    // Waits (up to a generous limit) for a request to `path`; the first one.
    std::optional<SeenRequest> WaitForRequestTo(const std::string& path) const;

private:
    QevTest::HttpListener listener_;
};

// name -> value of a raw query, values still escaped (later pairs win).
std::map<std::string, std::string> QueryPairs(const std::string& query);

}  // namespace AppLinuxTest
