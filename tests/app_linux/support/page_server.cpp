#include "support/page_server.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <sstream>

#include "support/wait.h"

namespace AppLinuxTest {

namespace {

class PageHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit PageHandler(PageServer& server) : server_(server) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        SeenRequest seen;
        seen.target = request.getURI();
        const std::string::size_type mark = seen.target.find('?');
        seen.path = seen.target.substr(0, mark);
        seen.query = mark == std::string::npos ? "" : seen.target.substr(mark + 1);
        server_.Record(seen);
        const std::string body = server_.PageFor(seen.path);
        response.setContentType("text/html; charset=utf-8");
        response.set("Cache-Control", "no-store");
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    }

private:
    PageServer& server_;
};

class PageHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit PageHandlerFactory(PageServer& server) : server_(server) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new PageHandler(server_);
    }

private:
    PageServer& server_;
};

}  // namespace

PageServer::PageServer()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    port_ = socket.address().port();
    auto* params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);
    server_ = std::make_unique<Poco::Net::HTTPServer>(new PageHandlerFactory(*this), socket, params);
    server_->start();
}

PageServer::~PageServer()
{
    server_->stopAll(true);
}

std::string PageServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void PageServer::SetPage(const std::string& path, const std::string& html)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = html;
}

std::string PageServer::PageFor(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(path);
    if (it != pages_.end())
        return it->second;
    return "<!DOCTYPE html><html><body><p>Page " + path + "</p></body></html>";
}

void PageServer::Record(const SeenRequest& request)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    arrived_.notify_all();
}

std::vector<SeenRequest> PageServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<SeenRequest> PageServer::RequestsTo(const std::string& path) const
{
    std::vector<SeenRequest> matching;
    for (const SeenRequest& request : Requests()) {
        if (request.path == path)
            matching.push_back(request);
    }
    return matching;
}

std::optional<SeenRequest> PageServer::WaitForRequestTo(const std::string& path) const
{
    std::optional<SeenRequest> found;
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
        pairs[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    return pairs;
}

}  // namespace AppLinuxTest
