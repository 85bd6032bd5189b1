// Sends hand-made bytes to the host, for requests no HTTP client library would send.
#pragma once

#include <string>

// The Host field of a request to the host under test: its own address and port, which the host
// wants named. Raw requests written before the port is known say kOwnHost; ForPort puts it in.
inline constexpr char kOwnHost[] = "Host: 127.0.0.1:{port}\r\n";

// The bytes with every "{port}" in them replaced by port.
std::string ForPort(std::string bytes, int port);

// Connects to 127.0.0.1:port, sends the bytes (ForPort'ed), and returns what the server answered
// before it closed the connection or a bounded wait ran out. Empty when the connection failed.
std::string ExchangeRaw(int port, const std::string& bytes);

// Reads from a connected socket until the server closes it or a bounded wait (30 s) runs out, and
// returns what came.
std::string ReadUntilClosed(int fd);

// The status code of the first response in an HTTP answer text, or 0.
int StatusOf(const std::string& answer);

struct ProbedExchange {
  // The status of the answer to the bytes, or 0 when none came.
  int status = 0;
  // The first answer, head and body.
  std::string answer;
  // Whether the connection still served a further request after that answer.
  bool stayed_open = false;
};

// Sends the bytes, reads one whole answer, then sends probe on the same connection (both
// ForPort'ed): the
// connection stayed open when the probe is answered, closed when the server ends it instead.
ProbedExchange ExchangeAndProbe(int port, const std::string& bytes, const std::string& probe);

// A connected socket to 127.0.0.1:port (blocking, close-on-exec), or -1.
int ConnectTo(int port);
