/*
 * PageServer wraps a QevTest::HttpListener. The constructor gives every path a default HTML page,
 * and SetPage adds answers for single paths. The request readers turn the listener's recorded
 * requests into SeenRequest values by splitting each target at its first "?". WaitForRequestTo
 * polls RequestsTo through WaitUntil. QueryPairs then splits such a raw query into names and
 * values.
 */
#include "support/page_server.h"

#include <sstream>

#include "support/wait.h"

namespace AppLinuxTest {

namespace {

const char* const HTML = "text/html; charset=utf-8";

SeenRequest Seen(const QevTest::RecordedRequest& request)
{
    // Only the first "?" splits, so "/a?x=1?y" gives the query "x=1?y". The path is taken from the
    // listener as it is and is not derived here.
    const std::string::size_type mark = request.uri.find('?');
    return SeenRequest{request.uri, request.path, mark == std::string::npos ? "" : request.uri.substr(mark + 1)};
}

std::vector<SeenRequest> Seen(const std::vector<QevTest::RecordedRequest>& requests)
{
    std::vector<SeenRequest> seen;
    for (const QevTest::RecordedRequest& request : requests)
        seen.push_back(Seen(request));
    return seen;
}

}  // namespace

PageServer::PageServer()
{
    // Any path not given to SetPage is answered with status 200 and this page.
    listener_.AnswerOthers(200, "<!DOCTYPE html><html><body><p>Page</p></body></html>", HTML);
}

std::string PageServer::Url(const std::string& path) const
{
    return listener_.Url(path);
}

void PageServer::SetPage(const std::string& path, const std::string& html)
{
    listener_.Answer(path, 200, html, HTML);
}

std::vector<SeenRequest> PageServer::Requests() const
{
    return Seen(listener_.Requests());
}

std::vector<SeenRequest> PageServer::RequestsTo(const std::string& path) const
{
    return Seen(listener_.RequestsTo(path));
}

std::optional<SeenRequest> PageServer::WaitForRequestTo(const std::string& path) const
{
    std::optional<SeenRequest> found;
    // The WaitUntil result is ignored: on timeout `found` stays empty, so the caller gets nullopt.
    // Each poll re-reads every request to `path`.
    WaitUntil([&] {
        const std::vector<SeenRequest> matching = RequestsTo(path);
        if (!matching.empty())
            found = matching.front();
        return found.has_value();
    });
    return found;
}

std::map<std::string, std::string> QueryPairs(const std::string& query)
{
    std::map<std::string, std::string> pairs;
    std::istringstream in(query);
    for (std::string pair; std::getline(in, pair, '&');) {
        const std::string::size_type eq = pair.find('=');
        // A piece without "=" maps to an empty value, and a repeated name keeps the later value,
        // so "a=1&a=2" gives a -> "2". An empty piece from "&&" adds the empty name with an empty
        // value.
        pairs[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    return pairs;
}

}  // namespace AppLinuxTest
