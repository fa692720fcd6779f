#include "stats/pending_core.h"

#include <process.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <curl/curl.h>

namespace {

uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return r;
}

struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  Tables() {
    for (int x = 0; x < 256; ++x) {
      uint8_t y = 0;
      for (int c = 1; c < 256 && x; ++c)
        if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(c)) == 1) y = static_cast<uint8_t>(c);
      uint8_t s = y;
      for (int i = 1; i <= 4; ++i) s ^= static_cast<uint8_t>((y << i) | (y >> (8 - i)));
      s ^= 0x63;
      sbox[x] = s;
      inv[s] = static_cast<uint8_t>(x);
    }
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

struct Aes128 {
  uint8_t rk[176];
  explicit Aes128(const uint8_t* key) {
    std::memcpy(rk, key, 16);
    uint8_t rcon = 1;
    for (int i = 16; i < 176; i += 4) {
      uint8_t t[4] = {rk[i - 4], rk[i - 3], rk[i - 2], rk[i - 1]};
      if (i % 16 == 0) {
        const uint8_t f = t[0];
        t[0] = static_cast<uint8_t>(T().sbox[t[1]] ^ rcon);
        t[1] = T().sbox[t[2]];
        t[2] = T().sbox[t[3]];
        t[3] = T().sbox[f];
        rcon = Mul(rcon, 2);
      }
      for (int j = 0; j < 4; ++j) rk[i + j] = rk[i - 16 + j] ^ t[j];
    }
  }
  void Encrypt(uint8_t* s) const {
    for (int i = 0; i < 16; ++i) s[i] ^= rk[i];
    for (int r = 1; r <= 10; ++r) {
      uint8_t t[16];
      for (int i = 0; i < 16; ++i) t[i] = T().sbox[s[(i + 4 * (i % 4)) % 16]];
      for (int c = 0; c < 4 && r < 10; ++c) {
        uint8_t* col = t + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3;
        col[1] = a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3;
        col[2] = a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3);
        col[3] = Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2);
      }
      for (int i = 0; i < 16; ++i) s[i] = t[i] ^ rk[16 * r + i];
    }
  }
  void Decrypt(uint8_t* s) const {
    for (int i = 0; i < 16; ++i) s[i] ^= rk[160 + i];
    for (int r = 9; r >= 0; --r) {
      uint8_t t[16];
      for (int i = 0; i < 16; ++i) t[(i + 4 * (i % 4)) % 16] = T().inv[s[i]];
      for (int i = 0; i < 16; ++i) t[i] ^= rk[16 * r + i];
      for (int c = 0; c < 4 && r > 0; ++c) {
        uint8_t* col = t + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9);
        col[1] = Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13);
        col[2] = Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11);
        col[3] = Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14);
      }
      std::memcpy(s, t, 16);
    }
  }
};

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string B64(const std::vector<uint8_t>& d) {
  std::string out;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    const uint32_t n = (d[i] << 16) | (i + 1 < d.size() ? d[i + 1] << 8 : 0) | (i + 2 < d.size() ? d[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < d.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < d.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::vector<uint8_t> UnB64(const std::string& s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* p = std::strchr(kAlphabet, c);
    if (c == '\0' || !p) break;
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

bool KeyBytes(const std::string& key, uint8_t (&k)[16]) {
  if (key.size() > 16) return false;
  std::memset(k, 0, 16);
  std::memcpy(k, key.data(), key.size());
  return true;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled)() ? 1 : 0;
}

}  // namespace

std::string EncryptAesText(const std::string& plain, const std::string& key) {
  uint8_t k[16];
  if (!KeyBytes(key, k)) return {};
  const std::size_t pad = 16 - plain.size() % 16;
  std::vector<uint8_t> buf(plain.size() + pad, static_cast<uint8_t>(pad));
  std::memcpy(buf.data(), plain.data(), plain.size());
  const Aes128 aes(k);
  for (std::size_t i = 0; i < buf.size(); i += 16) aes.Encrypt(buf.data() + i);
  return B64(buf);
}

std::string DecryptAesText(const std::string& base64, const std::string& key) {
  uint8_t k[16];
  if (!KeyBytes(key, k) || base64.size() % 4 != 0) return {};
  std::vector<uint8_t> buf = UnB64(base64);
  buf.resize(buf.size() / 16 * 16);
  const Aes128 aes(k);
  for (std::size_t i = 0; i < buf.size(); i += 16) aes.Decrypt(buf.data() + i);
  std::size_t m = buf.size();
  if (m && buf[m - 1] >= 1 && buf[m - 1] <= 16 && buf[m - 1] <= m) m -= buf[m - 1];
  return std::string(buf.begin(), buf.begin() + m);
}

int32_t CHttpClient::Post(const std::string& url, const std::string& body, std::string* response) {
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 8L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  if (m_cancelled) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_cancelled);
  }
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc;
}

bool CThreadBase::Start() {
  if (m_hThread) return false;
  m_bRunning = true;
  unsigned id = 0;
  m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &id));
  if (!m_hThread) m_bRunning = false;
  return m_hThread != nullptr;
}

void CThreadBase::StopAndWait(DWORD) {
  RequestStop();
  if (!m_hThread) return;
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

unsigned __stdcall CThreadBase::ThreadProc(void* self) {
  auto* t = static_cast<CThreadBase*>(self);
  t->Run();
  t->m_bRunning = false;
  return 0;
}
