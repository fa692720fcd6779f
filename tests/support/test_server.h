// The local test server from the Windows side: its address, and plain HTTP
// requests to its control endpoints. Deliberately independent of the
// program's own HTTP client, which is under test elsewhere.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>

namespace testserver {

// "127.0.0.1:<port>", or empty when the test runs without the server.
inline std::string Address() {
  const char* a = std::getenv("VARDELO_TEST_SERVER");
  return a ? a : "";
}

inline std::string Url(const std::string& path) { return "http://" + Address() + path; }

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.0 request; the connection closes after the answer.
inline Answer Request(const std::string& method, const std::string& path, const std::string& body = "") {
  Answer result;
  const std::string address = Address();
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return result;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return result;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    std::string req = method + " " + path + " HTTP/1.0\r\nHost: " + address +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(s, req.data(), static_cast<int>(req.size()), 0);
    std::string raw;
    char buf[8192];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) raw.append(buf, n);
    const std::size_t sp = raw.find(' ');
    const std::size_t end = raw.find("\r\n\r\n");
    if (sp != std::string::npos && end != std::string::npos) {
      result.status = std::atoi(raw.c_str() + sp + 1);
      result.body = raw.substr(end + 4);
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return result;
}

inline Answer Post(const std::string& path, const std::string& body = "") { return Request("POST", path, body); }
inline Answer Get(const std::string& path) { return Request("GET", path); }

// "127.0.0.1:<port>" of a loopback port where nothing listens.
inline std::string ClosedHost() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);
  closesocket(s);
  WSACleanup();
  return "127.0.0.1:" + std::to_string(port);
}

// A name for a channel or a session at the server that no other test program of the run has
// used: CTest runs each case in a process of its own, and Wine gives the ids of ended processes
// to new ones, so the process id alone would meet what an earlier case left at the server.
inline std::string UniqueName(const std::string& prefix) {
  static LONG counter = 0;
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  return prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
         std::to_string(InterlockedIncrement(&counter));
}

// Forgets what every endpoint was told and recorded.
inline bool Reset() { return Post("/__test/reset").status == 200; }

}  // namespace testserver
