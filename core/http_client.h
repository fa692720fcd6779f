// One synchronous HTTP POST over libcurl: the way the program talks to the
// statistics and catalogue services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <curl/curl.h>

// libcurl's process-wide set-up. Make one on the main thread before any
// thread that posts starts, and let it end after they have all stopped: the
// program entry and the test programs each hold one for their whole run.
class CHttpLibrary {
 public:
  CHttpLibrary();
  ~CHttpLibrary();
  CHttpLibrary(const CHttpLibrary&) = delete;
  CHttpLibrary& operator=(const CHttpLibrary&) = delete;

  // The result of curl_global_init (CURLE_OK when libcurl is ready).
  CURLcode Result() const { return m_result; }

 private:
  CURLcode m_result;
};

// The most bytes an answer may hold: far more than the services send, far
// less than a 32-bit process can hold.
constexpr std::size_t kMaxHttpAnswerBytes = 8 * 1024 * 1024;

// libcurl's write function: appends size x count bytes to the std::string at
// `response`. A null data or response pointer, or a response that would grow
// beyond kMaxHttpAnswerBytes, ends the transfer with a write error; the
// function never throws.
std::size_t HttpWriteCallback(void* data, std::size_t size, std::size_t count, void* response);

// libcurl's debug function for verbose mode: prints the `size` bytes at
// `data` on the standard output after a prefix for headers and data in each
// direction ("[HEADER_IN]", "[HEADER_OUT]", "[DATA_IN]", "[DATA_OUT]"), then a
// line end; libcurl's own texts and SSL data print nothing. Returns 0.
int HttpDebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* user);

class CHttpClient {
 public:
  explicit CHttpClient(bool verbose = false) : m_bVerbose(verbose) {}

  // POSTs `body` unchanged (as application/x-www-form-urlencoded) to `url`
  // and appends the answer's body to `*response`. Returns libcurl's result:
  // CURLE_OK only for a 2xx answer; CURLE_HTTP_RETURNED_ERROR for any other
  // status (the error page is not delivered); CURLE_OPERATION_TIMEDOUT when
  // no connection is made within 8 s or the exchange takes more than 10 s;
  // CURLE_WRITE_ERROR when data arrives for a null `response` or the answer
  // would make it longer than kMaxHttpAnswerBytes (CURLE_FILESIZE_EXCEEDED
  // when the server announces such a length);
  // CURLE_FAILED_INIT when no handle could be made. A partial answer received
  // before a failure stays in `*response`. No redirects are followed and no
  // connection is kept between calls. Blocks the calling thread.
  int32_t Post(const std::string& url, const std::string& body, std::string* response);

  // For a worker that is asked to stop while it posts: `cancelled` is asked
  // during the transfer (at least once a second), and the call ends with
  // CURLE_ABORTED_BY_CALLBACK as soon as it returns true.
  void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

 private:
  bool m_bVerbose;
  std::function<bool()> m_cancelled;
};
