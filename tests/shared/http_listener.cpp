/*
 * A local test HTTP server whose answers are set per path. Each request gets a fresh Handler from
 * the factory; the handler calls Record, which under the mutex logs the request, wakes
 * WaitForRequests and returns a copy of the chosen Behaviour. The response is then written from
 * that copy without holding the lock, so slow answers don't block configuration or other requests.
 * The setters store a Behaviour per path, or in others_ for unmatched paths, and the accessors
 * return copies of the log.
 */
#include "shared/http_listener.h"

#include <algorithm>
#include <thread>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

namespace QevTest {
namespace {

class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(HttpListener& listener) : listener_(listener) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        // Record returns a copy, so a later SetBehaviour cannot change an answer already being
        // sent.
        const HttpListener::Behaviour behaviour = listener_.Record(request.getMethod(), request.getURI());
        // The stored int is cast directly; a status with no enumerator is still sent as its
        // number.
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(behaviour.status));
        response.set("Cache-Control", "no-store");
        if (!behaviour.contentType.empty()) {
            response.setContentType(behaviour.contentType);
        }
        switch (behaviour.kind) {
        // A redirect carries only the Location header and an empty body.
        case HttpListener::Behaviour::Redirect:
            response.set("Location", behaviour.location);
            response.setContentLength(0);
            response.send();
            break;
        case HttpListener::Behaviour::Drop: {
            // Content-Length promises the whole body, but only min(bytes, body size) bytes are
            // written: bytes = 0 sends the headers alone, and bytes past the end send the full
            // body.
            response.setKeepAlive(false);
            response.setContentLength(static_cast<std::streamsize>(behaviour.body.size()));
            std::ostream& out = response.send();
            out.write(behaviour.body.data(), static_cast<std::streamsize>(std::min(behaviour.bytes, behaviour.body.size())));
            out.flush();
            // Without keep-alive the server closes the connection once this returns,
            // leaving the promised length unmet.
            break;
        }
        case HttpListener::Behaviour::Slow: {
            response.setContentLength(static_cast<std::streamsize>(behaviour.body.size()));
            std::ostream& out = response.send();
            // A chunk of at least 1 keeps the loop advancing when bytes is 0. Example: a 1000-byte
            // body with chunk 512 is sent as 512 then 488 bytes, each after one pause.
            const std::size_t chunk = std::max<std::size_t>(behaviour.bytes, 1);
            // out.good() stops the loop once a write fails, for example when the client has gone
            // away.
            for (std::size_t at = 0; at < behaviour.body.size() && out.good(); at += chunk) {
                std::this_thread::sleep_for(behaviour.pause);
                out.write(behaviour.body.data() + at,
                          static_cast<std::streamsize>(std::min(chunk, behaviour.body.size() - at)));
                out.flush();
            }
            break;
        }
        case HttpListener::Behaviour::Status:
            response.setContentLength(static_cast<std::streamsize>(behaviour.body.size()));
            response.send() << behaviour.body;
            break;
        }
    }

private:
    HttpListener& listener_;
};

class HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(HttpListener& listener) : listener_(listener) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new Handler(listener_);
    }

private:
    HttpListener& listener_;
};

}  // namespace

HttpListener::HttpListener()
{
    // Binding port 0 lets the system pick a free port, read here before the socket is handed to
    // the server.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    port_ = socket.address().port();
    auto* params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(8);
    // With keep-alive off, each connection carries one request, which the Drop answer relies on to
    // close the connection.
    params->setKeepAlive(false);
    server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), socket, params);
    server_->start();
}

HttpListener::~HttpListener()
{
    // stopAll(true) also aborts connections still being served, so a hanging Slow answer doesn't
    // keep the test waiting.
    server_->stopAll(true);
}

unsigned short HttpListener::Port() const
{
    return port_;
}

std::string HttpListener::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpListener::SetBehaviour(const std::string& path, const Behaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A later setting for the same path replaces the earlier one.
    behaviours_[path] = behaviour;
}

namespace {

// A Status behaviour; the default Behaviour is 200 with body "OK" and no content type.
HttpListener::Behaviour Plain(int status, const std::string& body, const std::string& contentType)
{
    HttpListener::Behaviour behaviour;
    behaviour.status = status;
    behaviour.body = body;
    behaviour.contentType = contentType;
    return behaviour;
}

}  // namespace

void HttpListener::Answer(const std::string& path, int status, const std::string& body,
                          const std::string& contentType)
{
    SetBehaviour(path, Plain(status, body, contentType));
}

void HttpListener::AnswerOthers(int status, const std::string& body, const std::string& contentType)
{
    std::lock_guard<std::mutex> lock(mutex_);
    others_ = Plain(status, body, contentType);
}

void HttpListener::Redirect(const std::string& path, const std::string& location, int status)
{
    Behaviour behaviour;
    behaviour.kind = Behaviour::Redirect;
    behaviour.status = status;
    behaviour.location = location;
    SetBehaviour(path, behaviour);
}

void HttpListener::DropMidBody(const std::string& path, const std::string& body, std::size_t sentBytes)
{
    Behaviour behaviour;
    behaviour.kind = Behaviour::Drop;
    behaviour.body = body;
    behaviour.bytes = sentBytes;
    SetBehaviour(path, behaviour);
}

void HttpListener::SlowBody(const std::string& path, const std::string& body, std::size_t chunkBytes,
                            std::chrono::milliseconds pause)
{
    Behaviour behaviour;
    behaviour.kind = Behaviour::Slow;
    behaviour.body = body;
    behaviour.bytes = chunkBytes;
    behaviour.pause = pause;
    SetBehaviour(path, behaviour);
}

HttpListener::Behaviour HttpListener::Record(const std::string& method, const std::string& uri)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The query is cut off at the first '?', so "/a?x=1" and "/a" share one behaviour and one
    // path.
    const std::string path = uri.substr(0, uri.find('?'));
    // order is the log size before the push, so it starts at 0 and restarts at 0 after
    // ClearRequests.
    requests_.push_back(RecordedRequest{requests_.size(), method, uri, path});
    arrived_.notify_all();
    const auto found = behaviours_.find(path);
    return found == behaviours_.end() ? others_ : found->second;
}

std::vector<RecordedRequest> HttpListener::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> HttpListener::RequestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> matching;
    // Filters a copied snapshot, so the lock is not held while matching.
    for (const RecordedRequest& request : Requests()) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

bool HttpListener::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is rechecked on each wake-up, and a count already reached returns true at
    // once.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void HttpListener::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

}  // namespace QevTest
