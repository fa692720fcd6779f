// The stall rule of the download workers: a task that delivers nothing for
// `limit` polls in a row has stalled; the first two stalls restart it, the
// third has it made anew. Any reading with a speed clears the count.
#pragma once

#include <cstdint>

class StallCounter {
 public:
  enum Action { kNone, kRestart, kRebuild };

  Action Poll(int64_t speed, int limit) {
    if (speed != 0) {
      polls_ = 0;
      stalls_ = 0;
      return kNone;
    }
    if (++polls_ < limit) return kNone;
    polls_ = 0;
    if (++stalls_ < 3) return kRestart;
    stalls_ = 0;
    return kRebuild;
  }

 private:
  int polls_ = 0;
  int stalls_ = 0;
};
