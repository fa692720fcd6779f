// The application object: one per process, built by the program entry before
// the main window and destroyed after the main window's modal loop ends. It
// holds the controllers of engine/ and usbmaker/, so it lives here, beside the
// program entry, the one place that knows every subsystem.
#pragma once

#include "engine/copy_task.h"
#include "engine/install_session.h"
#include "engine/records.h"
#include "usbmaker/udisk_session.h"

class CAppSession {
 public:
  // `environment` is what the controllers reach outside themselves; by
  // default the program's singletons and the machine. `usb` is the USB
  // maker's own (by default its outside tools).
  explicit CAppSession(InstallEnvironment environment = InstallEnvironment(), UDiskEnvironment usb = UDiskEnvironment())
      : m_install(&m_imageList, &m_peInfo, environment),
        m_udisk(&m_imageList, &m_peInfo, &m_install, std::move(environment), std::move(usb)) {}
  // Members are destroyed in reverse order of declaration: everything that
  // runs workers is declared after the records those workers use, so the
  // workers are stopped before a record is freed.
  ~CAppSession() = default;
  CAppSession(const CAppSession&) = delete;
  CAppSession& operator=(const CAppSession&) = delete;

  // Asks every worker of the application (the controllers' and the program copy's) to stop and
  // waits for them. The program's end calls it as soon as the main window's loop has returned,
  // before the window and its pages, which the workers write to, go; the destructors' own stops
  // then find nothing left to wait for. Each controller that runs workers stops them here. On the
  // UI thread.
  void StopWorkers() {
    m_udisk.DeleteMultiDownWorker();
    m_udisk.AbandonMake();
    m_udisk.Formats().Stop();
    m_install.DeleteInstallWorkers();  // a running boot preparation is let finish
    m_install.DeleteSysCheckWorker();
    m_install.DeleteDownloadWorker();  // its unfinished image is set aside for a later resume
    m_copyTask.EndWorker();
  }

  // True once a catalogue has named a WinPE component.
  bool HasPeComponentInfo() const { return !m_peInfo.sFileName.empty(); }

  // The installable images of the catalogue, in the order the pages show them.
  DownloadTaskList m_imageList;
  // The catalogue's WinPE component.
  PeComponentInfo m_peInfo;

  // The controllers and the program-copy task follow here, after the records
  // they point to.
  CInstallSession m_install;
  // The USB maker's controller: after the reinstall controller, so its
  // workers (which may run the reinstall download) stop first.
  CUDiskSession m_udisk;

  // The copy of the program to another local disk at a start from a USB disk
  // or the system drive.
  CopyTask m_copyTask;
};
