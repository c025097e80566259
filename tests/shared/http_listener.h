#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

namespace Poco {
namespace Net {
class HTTPServer;
}
}  // namespace Poco

namespace QevTest {

struct RecordedRequest {
    std::size_t order;   // 0 for the first request the listener received
    std::string method;
    std::string uri;     // the request target exactly as sent, query and percent-escapes included
    std::string path;    // the target up to the first "?"
};

// An HTTP server on 127.0.0.1 and a free port, for tests. Every request is
// recorded before it is answered; no answer may be cached. Unconfigured paths
// answer 200 with "OK" unless AnswerOthers says otherwise.
class HttpListener {
public:
    HttpListener();
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    unsigned short Port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const;

    // How the listener answers a path (matched without the query).
    void Answer(const std::string& path, int status, const std::string& body = "",
                const std::string& contentType = "");
    // How every path without an answer of its own is answered.
    void AnswerOthers(int status, const std::string& body, const std::string& contentType = "");
    void Redirect(const std::string& path, const std::string& location, int status = 302);
    // Promises the whole body, sends only its first `sentBytes` bytes, then closes the connection.
    void DropMidBody(const std::string& path, const std::string& body, std::size_t sentBytes);
    // Sends the body in pieces of `chunkBytes` with a pause before each piece.
    void SlowBody(const std::string& path, const std::string& body, std::size_t chunkBytes,
                  std::chrono::milliseconds pause);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    // Waits until at least `count` requests arrived or `limit` passed; true when they did.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
    void ClearRequests();

    struct Behaviour {
        enum Kind { Status, Redirect, Drop, Slow } kind = Status;
        int status = 200;
        std::string body = "OK";
        std::string location;
        std::string contentType;  // none sent when empty
        std::size_t bytes = 0;
        std::chrono::milliseconds pause{0};
    };

    // Used by the request handler: records the request and says how to answer it.
    Behaviour Record(const std::string& method, const std::string& uri);

private:
    void SetBehaviour(const std::string& path, const Behaviour& behaviour);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, Behaviour> behaviours_;
    Behaviour others_;
    std::vector<RecordedRequest> requests_;
    unsigned short port_ = 0;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace QevTest
