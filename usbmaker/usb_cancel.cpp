/*
 * Program-wide cancel: Set raises the flag, then the event; Clear resets the event first.
 */
#include "usbmaker/usb_cancel.h"

CUsbCancel g_usbCancel;

CUsbCancel::CUsbCancel() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void CUsbCancel::Set() {
  set_.store(true);
  SetEvent(event_.get());
}

void CUsbCancel::Clear() {
  ResetEvent(event_.get());
  set_.store(false);
}
