// Launch-to-first-page of two GUI programs, alternating: each loads the
// site's first installation page through a front that this program puts
// before the site; the front passes every request on and notes when the
// first page is asked for (the figure) and when the page says it has drawn
// itself (its "first-page" stage record). Then the peak memory of the program
// and of the WebKit processes it started is read, and the program is stopped.
//
//   bench_startup --runs N --site URL [--write SRC DEST]... -- A... -- B...
//
// "@FRONT@" in the arguments of A and B and in each SRC file (copied to DEST
// before the runs) stands for the front's base URL, e.g. http://127.0.0.1:4242.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// What the front has seen since the last Reset.
class Marks {
public:
    // Clears both marks before each run, so that a run's figures come only from the requests it
    // caused; zero stands for "not seen yet".
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        firstPage_ = drawn_ = 0;
    }
    // Called from the server's handler threads, hence the lock. Only the first sighting of each
    // mark counts: a reload of "/" or a second stage report in the same run leaves the time
    // unchanged.
    void Note(const Poco::URI& uri)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (uri.getPath() == "/" && firstPage_ == 0)
            firstPage_ = Bench::NowMs();
        if (uri.getPath() == "/demo/stage" && uri.getRawQuery().find("stage=first-page") != std::string::npos &&
            drawn_ == 0)
            drawn_ = Bench::NowMs();
    }
    // RunOnce polls this from the main thread while handler threads write it, so reads take the
    // lock too.
    double FirstPage()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstPage_;
    }
    double Drawn()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return drawn_;
    }

private:
    std::mutex mutex_;
    double firstPage_ = 0;
    double drawn_ = 0;
};

// One handler per request. It notes the request, sends the same method and URI to the site over
// HTTP/1.1, reads the whole answer into memory, and sends back its status, content type and body.
class Forward : public Poco::Net::HTTPRequestHandler {
public:
    Forward(const Poco::URI& site, Marks& marks) : site_(site), marks_(marks) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        marks_.Note(Poco::URI(request.getURI()));
        Poco::Net::HTTPClientSession session(site_.getHost(), site_.getPort());
        Poco::Net::HTTPRequest out(request.getMethod(), request.getURI(), Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(out);
        Poco::Net::HTTPResponse answer;
        std::istream& body = session.receiveResponse(answer);
        std::string text;
        Poco::StreamCopier::copyToString(body, text);
        response.setStatus(answer.getStatus());
        response.setContentType(answer.getContentType());
        // Tells the browser not to keep the page, so each run fetches it again through the front
        // and gets noted.
        response.set("Cache-Control", "no-store");
        response.sendBuffer(text.data(), text.size());
    }

private:
    Poco::URI site_;
    Marks& marks_;
};

// Makes a new Forward for every request; the HTTPServer deletes each handler when it is done with
// it. Marks is shared by reference, so it must outlive the server; main declares it first.
class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(const Poco::URI& site, Marks& marks) : site_(site), marks_(marks) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new Forward(site_, marks_);
    }

private:
    Poco::URI site_;
    Marks& marks_;
};

std::string Substitute(std::string text, const std::string& front)
{
    for (std::string::size_type at; (at = text.find("@FRONT@")) != std::string::npos;)
        text.replace(at, 7, front);
    return text;
}

// startMs runs from the spawn to the first-page request. The kB figures are the peak memory of the
// program itself, of its WebKit web processes and of its network processes.
struct Figures {
    double startMs = 0;
    long uiKb = 0, webKb = 0, networkKb = 0;
};

// Polls every 2 ms; false once limitMs has passed without done() turning true.
bool WaitFor(const std::function<bool()>& done, double limitMs)
{
    const double end = Bench::NowMs() + limitMs;
    while (!done()) {
        if (Bench::NowMs() > end)
            return false;
        usleep(2000);
    }
    return true;
}

// Each wait may take up to 60 s. On a timeout the program is still sampled and stopped before the
// throw, so no failed run leaves it running.
Figures RunOnce(const std::vector<std::string>& argv, Marks& marks)
{
    marks.Reset();
    const double start = Bench::NowMs();
    const pid_t pid = Bench::Spawn(argv, "/dev/null");
    Figures figures;
    std::string failure;
    if (!WaitFor([&] { return marks.FirstPage() != 0; }, 60000))
        failure = "never asked for the first page";
    else if (!WaitFor([&] { return marks.Drawn() != 0; }, 60000))
        failure = "never drew the first page";
    // Memory is sampled once, after the page reports it has drawn itself.
    Bench::PeakMemory peak(pid);
    peak.Sample();
    figures.startMs = marks.FirstPage() - start;
    figures.uiKb = peak.RootKb();
    // These names are the first 15 characters of WebKitWebProcess and WebKitNetworkProcess.
    figures.webKb = peak.DescendantsKb("WebKitWebProces");
    figures.networkKb = peak.DescendantsKb("WebKitNetworkPr");
    // The program gets 10 s to end after SIGTERM, then it is killed; waitpid reaps it either way.
    kill(pid, SIGTERM);
    if (!WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Let the WebKit processes notice that their program is gone.
    usleep(300000);
    if (!failure.empty())
        throw std::runtime_error(argv[0] + " " + failure);
    return figures;
}

}  // namespace

int main(int argc, char* argv[])
{
    int runs = 3;
    std::string site;
    std::vector<std::pair<std::string, std::string>> writes;
    int i = 1;
    // Options are read up to the first "--". An option missing its value falls into the
    // unknown-option branch.
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (option == "--site" && i + 1 < argc)
            site = argv[++i];
        else if (option == "--write" && i + 2 < argc) {
            writes.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            std::cerr << "bench_startup: unknown option " << option << std::endl;
            return 2;
        }
    }
    std::vector<std::string> a, b;
    std::vector<std::string>* current = &a;
    // Only the first "--" after A switches to B; any later "--" becomes one of B's arguments.
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && current == &a)
            current = &b;
        else
            current->push_back(argv[i]);
    }
    if (site.empty() || a.empty() || b.empty()) {
        std::cerr << "usage: bench_startup --runs N --site URL [--write SRC DEST]... -- A... -- B..." << std::endl;
        return 2;
    }
    try {
        Marks marks;
        // Port 0 lets the system choose a free port, which is read back to build the front's URL.
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        // The server takes ownership of the factory and the parameters.
        Poco::Net::HTTPServer server(new Factory(Poco::URI(site), marks), socket, new Poco::Net::HTTPServerParams);
        server.start();
        const std::string front = "http://127.0.0.1:" + std::to_string(socket.address().port());
        // The files are written after the server has started, because their text needs the front's
        // port.
        for (const auto& [source, destination] : writes) {
            std::ifstream in(source);
            std::ostringstream text;
            text << in.rdbuf();
            std::ofstream(destination) << Substitute(text.str(), front);
        }
        for (auto* command : {&a, &b}) {
            for (std::string& word : *command)
                word = Substitute(word, front);
        }

        std::vector<double> timesA, timesB, ratios, memA, memB, memRatios;
        Figures lastA, lastB;
        for (int run = 0; run < runs; ++run) {
            Figures fa, fb;
            // Even runs start with A and odd runs with B, so a drift in machine load weighs on
            // both.
            if (run % 2 == 0) {
                fa = RunOnce(a, marks);
                fb = RunOnce(b, marks);
            } else {
                fb = RunOnce(b, marks);
                fa = RunOnce(a, marks);
            }
            timesA.push_back(fa.startMs);
            timesB.push_back(fb.startMs);
            ratios.push_back(fa.startMs / fb.startMs);
            // Memory compares program plus web processes; network processes are left out of the
            // ratio. For example, 80000+200000 against 70000+210000 kB gives a ratio of 1.0.
            memA.push_back(fa.uiKb + fa.webKb);
            memB.push_back(fb.uiKb + fb.webKb);
            memRatios.push_back(double(fa.uiKb + fa.webKb) / double(fb.uiKb + fb.webKb));
            std::cerr << "  run " << run + 1 << ": A " << Bench::Fixed(fa.startMs) << " ms " << fa.uiKb << "+"
                      << fa.webKb << " kB, B " << Bench::Fixed(fb.startMs) << " ms " << fb.uiKb << "+" << fb.webKb
                      << " kB" << std::endl;
            lastA = fa;
            lastB = fb;
        }
        std::cout << "a_ms=" << Bench::Fixed(Bench::Median(timesA)) << " b_ms=" << Bench::Fixed(Bench::Median(timesB))
                  << " ratio=" << Bench::Fixed(Bench::Median(ratios)) << " runs=" << runs << std::endl;
        // The per-process breakdown comes from the last run only; the totals and the ratio are
        // medians over all runs.
        std::cout << "a_kb=" << long(Bench::Median(memA)) << " b_kb=" << long(Bench::Median(memB))
                  << " mem_ratio=" << Bench::Fixed(Bench::Median(memRatios)) << " a_ui_kb=" << lastA.uiKb
                  << " a_web_kb=" << lastA.webKb << " a_net_kb=" << lastA.networkKb << " b_ui_kb=" << lastB.uiKb
                  << " b_web_kb=" << lastB.webKb << " b_net_kb=" << lastB.networkKb << std::endl;
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "bench_startup: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
