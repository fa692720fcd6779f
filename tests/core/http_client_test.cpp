/*
 * Exercises CHttpClient::Post against a local test server whose /__test/http routes inspect, echo,
 * stall, chunk, close or fail on request, checking the CURLcode of each case and what ends up in
 * the response string. TimedPost measures a post's wall time so the connect and transfer limits
 * can be bounded from both sides. CaptureStdout points file descriptor 1 at a temporary file to
 * read what the verbose mode and the debug callback print. Most tests build a fresh client per
 * post; HttpWriteCallback and HttpDebugCallback are also called directly with hand-made buffers.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/http_library.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"

namespace {

// Every request goes to the shared test server; SetUp stops the fixture tests when it has no
// address.
std::string Url(const std::string& path) { return testserver::Url(path); }

// The server's chunked answer: byte i is i % 251.
std::string Pattern(std::size_t count) {
  std::string s(count, '\0');
  // Because 251 divides none of the chunk sizes used (65536, 262144, 1000), a chunk placed at the
  // wrong offset or delivered twice breaks the match.
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Result code and elapsed seconds of one post made by TimedPost.
struct Timed {
  int32_t result;
  double seconds;
};

Timed TimedPost(const std::string& url, std::string* response) {
  // steady_clock keeps a change of the system clock from skewing the measured duration.
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = CHttpClient().Post(url, "x=1", response);
  return {result, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// What the code prints on the standard output while `fn` runs.
template <class Fn>
std::string CaptureStdout(Fn fn) {
  TempFolder folder;
  const std::wstring path = folder.path() + L"\\stdout.txt";
  // Flush first so text already buffered in stdout goes to the real output, not into the file.
  std::fflush(stdout);
  // A duplicate of descriptor 1 so the real output can be put back afterwards.
  const int saved = _dup(1);
  const int file = _wopen(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
  _dup2(file, 1);
  fn();
  // Flush again before restoring, or text still buffered would reach the real output after the
  // switch back.
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(file);
  _close(saved);
  std::string text;
  // Read back in binary mode so the \r\n pairs the callbacks print stay as written.
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

class HttpClientTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(testserver::Address().empty()) << "no test server"; }
};

TEST_F(HttpClientTest, PostsTheBodyUnchanged) {
  const std::string bodies[] = {
      "",
      "mac=ab+c/d==&sole=x%41",         // Base64 texts go out without escaping
      "channel=\xB2\xE2\xCA\xD4",       // code page 936 bytes
      std::string("a\0b", 3),
      std::string(100000, 'z'),
  };
  for (const std::string& body : bodies) {
    std::string response;
    // The inspect route answers with the method, length, content type and raw body it received, so
    // each body, the empty one, the embedded NUL and the 100000 bytes included, must go out byte
    // for byte with the form content type.
    EXPECT_EQ(CHttpClient().Post(Url("/__test/http/inspect"), body, &response), CURLE_OK);
    EXPECT_EQ(response, "method=POST\ncontent-length=" + std::to_string(body.size()) +
                            "\ncontent-type=application/x-www-form-urlencoded\nbody=" + body)
        << body.size();
  }
}

TEST_F(HttpClientTest, AnswersAreAppended) {
  // Post appends to the response rather than replacing it, so the caller's text stays in front.
  std::string response = "before:";
  EXPECT_EQ(CHttpClient().Post(Url("/__test/http/echo"), "answer", &response), CURLE_OK);
  EXPECT_EQ(response, "before:answer");

  // Several megabytes in many chunks, slowly, arrive whole.
  response.clear();
  // 4194304 bytes come as 64 chunks of 65536, slowed by pause_ms=15.
  EXPECT_EQ(CHttpClient().Post(Url("/__test/http/chunked?bytes=4194304&chunk=65536&pause_ms=15"), "", &response),
            CURLE_OK);
  EXPECT_EQ(response.size(), 4194304u);
  // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing two 4 MiB strings.
  EXPECT_TRUE(response == Pattern(4194304));
}

TEST_F(HttpClientTest, OnlyA2xxStatusIsAnAnswer) {
  struct Case {
    int status;
    int32_t result;
    std::string response;
  };
  // A 2xx answer keeps its page; any other status gives CURLE_HTTP_RETURNED_ERROR with the
  // response left empty, so an error page is never taken for data.
  const Case cases[] = {
      {200, CURLE_OK, "status 200 page"},
      {201, CURLE_OK, "status 201 page"},
      {404, CURLE_HTTP_RETURNED_ERROR, ""},
      {500, CURLE_HTTP_RETURNED_ERROR, ""},
      {503, CURLE_HTTP_RETURNED_ERROR, ""},
  };
  for (const Case& c : cases) {
    std::string response;
    EXPECT_EQ(CHttpClient().Post(Url("/__test/http/status/" + std::to_string(c.status)), "x", &response), c.result)
        << c.status;
    EXPECT_EQ(response, c.response) << c.status;
  }
  // A redirect is neither followed nor taken for an answer.
  std::string response;
  EXPECT_EQ(CHttpClient().Post(Url("/__test/http/status/302"), "x", &response), CURLE_HTTP_RETURNED_ERROR);
}

// The answer is held in memory: one over the limit fails the request instead
// of growing until the process runs out of memory.
TEST_F(HttpClientTest, AnAnswerOverTheLimitFails) {
  const std::size_t limit = kMaxHttpAnswerBytes;
  struct Case {
    std::string path;
    std::string body;
    int32_t result;
    std::size_t size;  // of what stays in the response
  };
  // Exactly the limit passes; one byte more, sent in chunks, fails with CURLE_WRITE_ERROR once the
  // write callback refuses, keeping the limit's worth already taken. The echo case returns limit +
  // 1 bytes with their length announced, so it fails as CURLE_FILESIZE_EXCEEDED with nothing
  // stored.
  const Case cases[] = {
      {"/__test/http/chunked?bytes=" + std::to_string(limit) + "&chunk=262144", "", CURLE_OK, limit},
      {"/__test/http/chunked?bytes=" + std::to_string(limit + 1) + "&chunk=262144", "", CURLE_WRITE_ERROR, limit},
      // An announced length over the limit fails before any of it is taken.
      {"/__test/http/echo", std::string(limit + 1, 'e'), CURLE_FILESIZE_EXCEEDED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string response;
    EXPECT_EQ(CHttpClient().Post(Url(c.path), c.body, &response), c.result);
    EXPECT_EQ(response.size(), c.size);
  }
}

// Whatever libcurl hands over, the write function answers; nothing is thrown
// back into libcurl's C code.
TEST(HttpWriteCallback, RefusesWhatWouldPassTheLimitWithoutThrowing) {
  // Fifteen characters and a terminating zero; the successful cases take at most ten of them.
  char data[16] = "0123456789abcde";
  struct Case {
    std::size_t size, count, prefill;
    std::size_t answer;
  };
  // The largest size_t value.
  const std::size_t huge = static_cast<std::size_t>(-1);
  // Ten bytes that bring the response to exactly kMaxHttpAnswerBytes fit, eleven do not. In the
  // last case on 64 bits huge / 2 + 2 is 2^63 + 1, and twice that is 2^64 + 2, which wraps to 2,
  // so a callback trusting the product would take 2 bytes.
  const Case cases[] = {
      {1, 10, 0, 10},
      {1, 10, kMaxHttpAnswerBytes - 10, 10},
      {1, 11, kMaxHttpAnswerBytes - 10, CURL_WRITEFUNC_ERROR},
      {1, huge, 0, CURL_WRITEFUNC_ERROR},
      {2, huge / 2 + 2, 0, CURL_WRITEFUNC_ERROR},  // size x count wraps round to 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.count << " after " << c.prefill);
    std::string response(c.prefill, 'p');
    std::size_t answer = 0;
    // An exception would fail the case instead of ending the test.
    EXPECT_NO_THROW(answer = HttpWriteCallback(data, c.size, c.count, &response));
    EXPECT_EQ(answer, c.answer);
    // A refusal appends nothing; otherwise exactly the accepted count is appended.
    EXPECT_EQ(response.size(), c.prefill + (answer == CURL_WRITEFUNC_ERROR ? 0 : answer));
  }
}

TEST_F(HttpClientTest, BrokenExchangesFail) {
  std::string response;
  // The close route drops the connection without answering, which comes back as CURLE_GOT_NOTHING.
  EXPECT_EQ(CHttpClient().Post(Url("/__test/http/close"), "x", &response), CURLE_GOT_NOTHING);
  EXPECT_EQ(response, "");

  // Data for a null response ends the transfer.
  EXPECT_EQ(CHttpClient().Post(Url("/__test/http/echo"), "x", nullptr), CURLE_WRITE_ERROR);

  // A port nobody listens on: refused at once.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  closesocket(s);
  const Timed refused = TimedPost("http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/", &response);
  EXPECT_EQ(refused.result, CURLE_COULDNT_CONNECT);
  // The refusal comes back well before any connect limit would end the call.
  EXPECT_LT(refused.seconds, 5.0);

  EXPECT_EQ(CHttpClient().Post("not a url", "x", &response), CURLE_URL_MALFORMAT);
}

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsTheCallAfterTenSeconds) {
  std::string response;
  // The silent route takes the request and never answers; 9.5 s leaves half a second of margin
  // below the ten-second limit.
  const Timed t = TimedPost(Url("/__test/http/silent"), &response);
  EXPECT_EQ(t.result, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(t.seconds, 9.5);
  EXPECT_LT(t.seconds, 20.0);
}

TEST_F(HttpClientTest, AConnectionThatIsNeverMadeEndsTheCallAfterEightSeconds) {
  // The blackhole route reports a port where the connection is never completed, so only the
  // connect limit can end the call.
  const std::string port = testserver::Get("/__test/http/blackhole").body;
  ASSERT_FALSE(port.empty());
  std::string response;
  const Timed t = TimedPost("http://127.0.0.1:" + port + "/", &response);
  EXPECT_EQ(t.result, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(t.seconds, 7.5);
  EXPECT_LT(t.seconds, 9.9);  // the connect limit, not the 10 s one
}

TEST_F(HttpClientTest, AnAnswerLongerThanTenSecondsIsCutKeepingWhatArrived) {
  std::string response;
  // 200 chunks of 1000 bytes with 100 ms pauses would take about 20 s, so the ten-second limit
  // cuts the answer; what arrived must be an exact prefix of the pattern.
  const Timed t = TimedPost(Url("/__test/http/chunked?bytes=200000&chunk=1000&pause_ms=100"), &response);
  EXPECT_EQ(t.result, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(t.seconds, 9.5);
  EXPECT_LT(t.seconds, 20.0);
  EXPECT_GT(response.size(), 10000u);
  EXPECT_LT(response.size(), 200000u);
  EXPECT_TRUE(response == Pattern(response.size()));
}

// A worker asked to stop while its post hangs gets out at once, not after the
// 10 s limit.
TEST_F(HttpClientTest, ACancelledCallEndsSoon) {
  std::atomic<bool> cancelled{false};
  CHttpClient client;
  // The check is consulted while Post waits; the thread sets the flag after 500 ms, well before
  // the silent route's ten-second timeout.
  client.SetCancelCheck([&cancelled] { return cancelled.load(); });
  std::thread canceller([&cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancelled = true;
  });
  std::string response;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Post(Url("/__test/http/silent"), "x", &response), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  canceller.join();

  // A check that never fires changes nothing.
  CHttpClient patient;
  patient.SetCancelCheck([] { return false; });
  // response is reused, so this also shows the cancelled post appended nothing.
  EXPECT_EQ(patient.Post(Url("/__test/http/echo"), "answer", &response), CURLE_OK);
  EXPECT_EQ(response, "answer");
}

TEST_F(HttpClientTest, ThreadsPostAtTheSameTime) {
  constexpr int kThreads = 8;
  constexpr int kPosts = 5;
  // Each thread writes only its own slot of good, so the counters need no lock.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < kPosts; ++i) {
        // A body naming thread and post makes any answer crossed between concurrent clients show
        // up as a wrong echo.
        const std::string body = "thread=" + std::to_string(t) + "&post=" + std::to_string(i);
        std::string response;
        if (CHttpClient().Post(Url("/__test/http/echo"), body, &response) == CURLE_OK && response == body) ++good[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kPosts) << "thread " << t;
}

TEST(HttpDebugCallback, PrintsExactlyTheGivenBytesAfterItsPrefix) {
  char data[] = {'a', 'b', 'c', 'X', 'Y', 'Z'};  // no terminating zero
  const std::string printed = CaptureStdout([&] {
    // Only 3 of the 6 bytes are given, with no terminating zero, so printing abc and not abcXYZ
    // shows the length is honoured. Of the types from CURLINFO_TEXT to CURLINFO_SSL_DATA_OUT, only
    // the header and data ones print; each call returns 0.
    for (int type = CURLINFO_TEXT; type <= CURLINFO_SSL_DATA_OUT; ++type)
      EXPECT_EQ(HttpDebugCallback(nullptr, static_cast<curl_infotype>(type), data, 3, nullptr), 0);
  });
  EXPECT_EQ(printed, "[HEADER_IN]abc\n[HEADER_OUT]abc\n[DATA_IN]abc\n[DATA_OUT]abc\n");
}

TEST_F(HttpClientTest, VerboseModePrintsTheExchange) {
  std::string response;
  int32_t result = -1;
  const std::string printed =
      CaptureStdout([&] { result = CHttpClient(true).Post(Url("/__test/http/echo"), "hello=1", &response); });
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_EQ(response, "hello=1");
  EXPECT_NE(printed.find("[HEADER_OUT]POST /__test/http/echo HTTP/1.1\r\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[DATA_OUT]hello=1\n"), std::string::npos) << printed;
  // The blank line comes from the callback's own newline after the header's \r\n.
  EXPECT_NE(printed.find("[HEADER_IN]HTTP/1.1 200 OK\r\n\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[DATA_IN]hello=1\n"), std::string::npos) << printed;
}

}  // namespace
