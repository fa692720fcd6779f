// Statistics points: one object per usage event. A point is created with new
// wherever the event happens and handed to the sender (stats/sender.h), which
// posts its report text and deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class FixedPointBase {
 public:
  explicit FixedPointBase(int step);
  virtual ~FixedPointBase();
  FixedPointBase(const FixedPointBase&) = delete;
  FixedPointBase& operator=(const FixedPointBase&) = delete;

  // The point's caption for the debug log (code page 936); never sent.
  virtual std::string GetName() const = 0;
  // The report text: the common part, the step, then the class's own keys,
  // every value encrypted with the report key.
  virtual std::string GetParam() const;

  // Computes the values common to every report of this run (once per
  // process, whichever thread comes first).
  static void InitCommonParams();
  // "mac=..&sole=..&channel=..&version=.." with the encrypted common values.
  static std::string BuildCommonQuery();

 protected:
  // "&<key>=" followed by the encrypted value.
  static std::string Pair(const char* key, const std::string& value);

 private:
  int m_nStep;
};

// The report category of an operating-system name ("win7 64", "xp", "pe",
// "Other", ...).
std::string OsCategory(const std::string& osName);

// The report key and the encryption every report value goes through.
std::string ReportKey();
std::string EncryptReportValue(const std::string& value);

// Reports the customer-service click and opens the customer-service page of
// the settings (when there is one) in the browser (core/shell.h).
void OpenCustomerService();
// The same with the page opened by `openPage` (given the page's address).
void OpenCustomerService(const std::function<void(const std::wstring&)>& openPage);

class FixedOpen : public FixedPointBase {
 public:
  FixedOpen();
  std::string GetName() const override;
};

class FixedClose : public FixedPointBase {
 public:
  explicit FixedClose(int close);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  int m_nClose;
};

class FixedService : public FixedPointBase {
 public:
  FixedService();
  std::string GetName() const override;
};

class FixedSelModule : public FixedPointBase {
 public:
  explicit FixedSelModule(int module);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  int m_nModule;
};

class FixedDownPeStart : public FixedPointBase {
 public:
  FixedDownPeStart();
  std::string GetName() const override;
};

class FixedDownPeEnd : public FixedPointBase {
 public:
  // speed: average bytes per second.
  explicit FixedDownPeEnd(int64_t speed);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  int64_t m_nSpeed;
};

class FixedChkNext : public FixedPointBase {
 public:
  FixedChkNext(const std::wstring& type, const std::wstring& os, int mem);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sType;
  std::string m_sOs;
  int m_nMem;
};

class FixedSelNext : public FixedPointBase {
 public:
  explicit FixedSelNext(const std::wstring& os);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
};

class FixedBkpNext : public FixedPointBase {
 public:
  FixedBkpNext(bool desktop, bool chat, bool favorites, bool documents);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sBackup;
};

class FixedDldAuto : public FixedPointBase {
 public:
  explicit FixedDldAuto(bool autoInstall);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bAuto;
};

class FixedDldDownStart : public FixedPointBase {
 public:
  explicit FixedDldDownStart(const std::wstring& os);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
};

class FixedDldDownEnd : public FixedPointBase {
 public:
  FixedDldDownEnd(const std::wstring& os, int64_t speed);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
  int64_t m_nSpeed;
};

class FixedDldInstall : public FixedPointBase {
 public:
  explicit FixedDldInstall(const std::wstring& os);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
};

class FixedDldInstllEnd : public FixedPointBase {
 public:
  FixedDldInstllEnd(const std::wstring& os, bool succeeded);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
  bool m_bSucceeded;
};

class FixedDldRebootFail : public FixedPointBase {
 public:
  explicit FixedDldRebootFail(const std::wstring& os);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
};

class FixedInstllSecced : public FixedPointBase {
 public:
  explicit FixedInstllSecced(const std::wstring& os);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  std::string m_sOs;
};

class FixedFormat : public FixedPointBase {
 public:
  explicit FixedFormat(bool value);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bValue;
};

class FixedFormatEnd : public FixedPointBase {
 public:
  explicit FixedFormatEnd(bool result);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bResult;
};

class FixedNtfs : public FixedPointBase {
 public:
  explicit FixedNtfs(bool value);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bValue;
};

class FixedNtfsEnd : public FixedPointBase {
 public:
  explicit FixedNtfsEnd(bool result);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bResult;
};

class FixedMakeUsb : public FixedPointBase {
 public:
  explicit FixedMakeUsb(bool value);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bValue;
};

class FixedMakeUsbStart : public FixedPointBase {
 public:
  FixedMakeUsbStart();
  std::string GetName() const override;
};

class FixedMakeUsbEnd : public FixedPointBase {
 public:
  // name: the USB disk's device name.
  FixedMakeUsbEnd(bool succeeded, const std::wstring& name);
  std::string GetName() const override;
  std::string GetParam() const override;

 private:
  bool m_bSucceeded;
  std::string m_sName;
};
