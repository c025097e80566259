/*
 * Starts the sample site as a child process for a test and talks to it over HTTP. The constructor
 * forks and execs the site with its stdout on a pipe, then waits for the first line, which main
 * prints once it is listening, and takes the port from it; from then on Get, Events and Control
 * each open a new connection to that port. The destructor sends SIGTERM, which the site's sigwait
 * turns into an orderly stop, and reaps it.
 */
#include "sample_site_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <json/reader.h>

#include "process_runner.h"

namespace SampleTesting {
namespace {

// Generous: only a broken build makes the site miss it.
const int START_TIMEOUT_MS = 30000;

// Reads the first line the site writes, or fails once the site exits or the
// time is up.
std::string ReadFirstLine(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    // The timeout starts again for each byte, so a slow site only fails after 30 seconds without
    // output.
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, START_TIMEOUT_MS);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) throw std::runtime_error("sample_site did not report its address in time");
    // Bytes are read one at a time so nothing past the first line is taken from the pipe.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of file means the site closed its stdout, normally by exiting; the text read so far goes
    // into the message.
    if (got <= 0) throw std::runtime_error("sample_site ended before it was ready: " + line);
    if (c == '\n') return line;
    line += c;
  }
}

void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  // Reaping the child keeps it from being left as a zombie; waitpid is retried only when
  // interrupted.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string SampleProductDir() { return SAMPLE_PRODUCT_DIR; }

SampleSiteProcess::SampleSiteProcess(const std::vector<std::string>& options) {
  // No --port is given unless the caller passes one, so the site binds port 0 and reports the port
  // it got.
  std::vector<std::string> args{SAMPLE_SITE_EXE};
  args.insert(args.end(), options.begin(), options.end());
  // The environment and argument pointers are built before the fork so the child only calls
  // async-signal-safe functions.
  std::vector<std::string> envStrings = MergedEnvironment({});
  std::vector<char*> argPointers = CStrings(args);
  std::vector<char*> envPointers = CStrings(envStrings);
  int fds[2];
  // O_CLOEXEC closes both pipe ends at exec; dup2 gives the write end a new descriptor 1 without
  // that flag, so only stdout survives into the site.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // A test that dies must not leave its site behind.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent ||
        ::dup2(fds[1], 1) < 0) {
      ::_exit(126);
    }
    ::execve(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  stdoutFd_ = fds[0];

  try {
    const std::string line = ReadFirstLine(stdoutFd_);
    std::smatch match;
    // Matches exactly the line main prints after server.start().
    static const std::regex pattern(R"(^listening on http://127\.0\.0\.1:(\d+)/$)");
    if (!std::regex_match(line, match, pattern)) {
      throw std::runtime_error("unexpected first line from sample_site: " + line);
    }
    port_ = static_cast<unsigned>(std::stoul(match[1].str()));
  } catch (...) {
    // A site that started but gave a bad first line is stopped before the error propagates, since
    // the destructor will not run.
    Stop(pid_);
    ::close(stdoutFd_);
    throw;
  }
}

SampleSiteProcess::~SampleSiteProcess() {
  Stop(pid_);
  ::close(stdoutFd_);
}

std::string SampleSiteProcess::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

HttpAnswer SampleSiteProcess::Get(const std::string& pathAndQuery) const {
  // Each call opens a new session, so calls share no connection state.
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port_));
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, pathAndQuery,
                                 Poco::Net::HTTPMessage::HTTP_1_1);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& in = session.receiveResponse(response);
  HttpAnswer answer;
  answer.status = response.getStatus();
  answer.contentType = response.getContentType();
  Poco::StreamCopier::copyToString(in, answer.body);
  return answer;
}

Json::Value SampleSiteProcess::Events(const std::string& query) const {
  // An empty query asks for "/events" without a question mark.
  const HttpAnswer answer = Get(query.empty() ? "/events" : "/events?" + query);
  if (answer.status != 200) {
    throw std::runtime_error("/events answered " + std::to_string(answer.status));
  }
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::istringstream in(answer.body);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject() ||
      !root["events"].isArray()) {
    throw std::runtime_error("/events gave no event list: " + errors);
  }
  return root["events"];
}

void SampleSiteProcess::Control(const std::string& pathAndQuery) const {
  const HttpAnswer answer = Get(pathAndQuery);
  if (answer.status != 200) {
    // The site's reply body is included in the exception text.
    throw std::runtime_error(pathAndQuery + " answered " + std::to_string(answer.status) + ": " +
                             answer.body);
  }
}

}  // namespace SampleTesting
