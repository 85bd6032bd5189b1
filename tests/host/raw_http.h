// Sends hand-made bytes to the host, for requests no HTTP client library would send.
#pragma once

#include <string>

// Connects to 127.0.0.1:port, sends the bytes, and returns what the server answered before it
// closed the connection or a bounded wait ran out. Empty when the connection failed.
std::string ExchangeRaw(int port, const std::string& bytes);

// The status code of the first response in an HTTP answer text, or 0.
int StatusOf(const std::string& answer);
