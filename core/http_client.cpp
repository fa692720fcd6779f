#include "core/http_client.h"

#include <algorithm>
#include <cstdio>

CHttpLibrary::CHttpLibrary() : m_result(curl_global_init(CURL_GLOBAL_WIN32)) {}

CHttpLibrary::~CHttpLibrary() {
  if (m_result == CURLE_OK) curl_global_cleanup();
}

std::size_t HttpWriteCallback(void* data, std::size_t size, std::size_t count, void* response) {
  if (!data || !response) return CURL_WRITEFUNC_ERROR;
  auto* answer = static_cast<std::string*>(response);
  // size x count is checked before it is formed: it may not fit a size_t.
  const std::size_t room = kMaxHttpAnswerBytes - std::min(answer->size(), kMaxHttpAnswerBytes);
  if (size != 0 && count > room / size) return CURL_WRITEFUNC_ERROR;
  const std::size_t bytes = size * count;
  // An exception must not unwind through libcurl's C code.
  try {
    answer->append(static_cast<const char*>(data), bytes);
  } catch (...) {
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

int HttpDebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* user) {
  const char* prefix = nullptr;
  switch (type) {
    case CURLINFO_HEADER_IN: prefix = "[HEADER_IN]"; break;
    case CURLINFO_HEADER_OUT: prefix = "[HEADER_OUT]"; break;
    case CURLINFO_DATA_IN: prefix = "[DATA_IN]"; break;
    case CURLINFO_DATA_OUT: prefix = "[DATA_OUT]"; break;
    default: return 0;
  }
  // The data is not NUL-terminated: exactly `size` bytes are printed.
  std::fputs(prefix, stdout);
  if (data && size) std::fwrite(data, 1, size, stdout);
  std::fputc('\n', stdout);
  return 0;
}

namespace {

int CancelCallback(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A check that throws counts as a stop: nothing unwinds through libcurl.
  try {
    return (*static_cast<const std::function<bool()>*>(cancelled))() ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

int32_t CHttpClient::Post(const std::string& url, const std::string& body, std::string* response) {
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  if (m_bVerbose) {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, HttpDebugCallback);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HttpWriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  // An answer that announces more than the limit is refused before it comes.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpAnswerBytes));
  // An error status ends the transfer before its page reaches the response.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 8L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  if (m_cancelled) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CancelCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_cancelled);
  }

  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    // FAILONERROR covers 4xx and 5xx; a redirect or other non-2xx status is
    // no answer either.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) result = CURLE_HTTP_RETURNED_ERROR;
  }
  curl_easy_cleanup(curl);
  return result;
}
