/*
 * Writes a route's Reply to the Poco response, either whole or played through a drop or slow fault
 * that the request handler took for the path. SendReply always sets the status, the content type
 * and a no-store cache header first, then picks one of three ways to send the body.
 */
#include "reply_sender.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

namespace SampleSite {
namespace {

void SendDropped(Poco::Net::HTTPServerResponse& response, const Reply& reply, const Fault& fault) {
  // Promise the whole body (at least one byte), send part of it, then close
  // the connection: the client sees a transfer cut short.
  const auto size = static_cast<long>(reply.body.size());
  const long promised = std::max(size, 1L);
  // Example: a 1000-byte body with dropAfter -1 sends 500 bytes, and dropAfter 5000 is cut to 999,
  // so at least one promised byte is always missing; an empty body promises 1 byte and sends none.
  const long sent = fault.dropAfter < 0 ? size / 2 : std::min(fault.dropAfter, promised - 1);
  response.setContentLength64(promised);
  response.setKeepAlive(false);
  std::ostream& out = response.send();
  out.write(reply.body.data(), std::min(sent, size));
  out.flush();
}

void SendSlowly(Poco::Net::HTTPServerResponse& response, const Reply& reply, const Fault& fault) {
  response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
  std::ostream& out = response.send();
  const auto chunk = static_cast<std::size_t>(fault.chunkBytes);
  // A 200-byte body with chunkBytes 64 goes out as 64, 64, 64 and 8 bytes, each followed by a
  // delayMs pause; the loop stops early once the stream reports an error.
  for (std::size_t offset = 0; offset < reply.body.size() && out; offset += chunk) {
    out.write(reply.body.data() + offset,
              static_cast<std::streamsize>(std::min(chunk, reply.body.size() - offset)));
    out.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
  }
}

}  // namespace

void SendReply(Poco::Net::HTTPServerResponse& response, const Reply& reply,
               const std::optional<Fault>& fault) {
  response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
  response.setContentType(reply.contentType);
  response.set("Cache-Control", "no-store");
  if (fault && fault->mode == Fault::Mode::Drop) {
    SendDropped(response, reply, *fault);
  } else if (fault && fault->mode == Fault::Mode::Slow) {
    SendSlowly(response, reply, *fault);
  } else {
    response.sendBuffer(reply.body.data(), reply.body.size());
  }
}

}  // namespace SampleSite
