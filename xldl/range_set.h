// A set of byte ranges [begin, end), kept merged and sorted.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace xldl {

class RangeSet {
 public:
  // Adds [begin, end); overlapping and touching ranges merge.
  void Add(int64_t begin, int64_t end) {
    if (begin >= end) return;
    auto it = ranges_.upper_bound(begin);
    if (it != ranges_.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= begin) {
        begin = prev->first;
        if (prev->second > end) end = prev->second;
        it = ranges_.erase(prev);
      }
    }
    while (it != ranges_.end() && it->first <= end) {
      if (it->second > end) end = it->second;
      it = ranges_.erase(it);
    }
    ranges_[begin] = end;
  }

  void Clear() { ranges_.clear(); }
  bool Empty() const { return ranges_.empty(); }

  // Total number of bytes covered.
  int64_t Size() const {
    int64_t n = 0;
    for (const auto& r : ranges_) n += r.second - r.first;
    return n;
  }

  // True when [begin, end) is covered entirely.
  bool Covers(int64_t begin, int64_t end) const {
    if (begin >= end) return true;
    auto it = ranges_.upper_bound(begin);
    if (it == ranges_.begin()) return false;
    --it;
    return it->first <= begin && it->second >= end;
  }

  // The end of the covered stretch that contains `pos`, or `pos` itself when
  // `pos` is not covered.
  int64_t CoveredUntil(int64_t pos) const {
    auto it = ranges_.upper_bound(pos);
    if (it == ranges_.begin()) return pos;
    --it;
    return it->second > pos ? it->second : pos;
  }

  // The start of the first covered range at or after `pos` (`limit` when none
  // lies before it).
  int64_t NextCovered(int64_t pos, int64_t limit) const {
    auto it = ranges_.upper_bound(pos);
    if (it != ranges_.begin() && std::prev(it)->second > pos) return pos;
    if (it == ranges_.end() || it->first > limit) return limit;
    return it->first;
  }

  std::vector<std::pair<int64_t, int64_t>> Ranges() const { return {ranges_.begin(), ranges_.end()}; }

 private:
  std::map<int64_t, int64_t> ranges_;
};

}  // namespace xldl
