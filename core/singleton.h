// The process-wide holder of a singleton: created on first use, shared by
// its users, released once at program end (the object dies with its last
// holder).
#pragma once

#include <memory>
#include <mutex>

template <class T>
class SharedInstance {
 public:
  std::shared_ptr<T> Get() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!instance_) instance_ = std::make_shared<T>();
    return instance_;
  }

  void Release() {
    std::shared_ptr<T> last;
    {
      std::lock_guard<std::mutex> guard(lock_);
      last.swap(instance_);
    }
  }

 private:
  std::mutex lock_;
  std::shared_ptr<T> instance_;
};
