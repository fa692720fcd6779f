/*
 * Checks CFileCopier, which copies one file after Start and reports through two callbacks: a
 * progress callback for each step and an end callback with the result. The fixture's Copier builds
 * each copier so that its progress callback reads the sizes back through current_. The callbacks
 * record into report_ under its mutex, because they may fire on a thread other than the test's.
 * Tests pass FakeCopy to script chunks, failures, pauses and per-step hooks, or an empty
 * CopyFileFunction for the system copy. Each case calls Start, then ends the copy through
 * WaitForEnd, Cancel or destruction, and then inspects report_ and the folder.
 */
#include "core/file_copier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/handle.h"
#include "tests/support/fake_copy.h"
#include "tests/support/file_tree.h"
#include "tests/support/temp_folder.h"

namespace {

// What the callbacks saw.
struct Report {
  std::mutex lock;
  // One pair is appended for each progress callback, in the order the callbacks fire.
  std::vector<std::pair<int64_t, int64_t>> steps;  // (total, transferred)
  std::vector<bool> ends;
  // This is a manual-reset event that starts unsignaled. It is set on the third progress step and
  // stays set until ResetEvent is called.
  UniqueHandle midway{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

class FileCopierTest : public testing::Test {
 protected:
  // The callbacks read the sizes through the copier they belong to.
  std::unique_ptr<CFileCopier> Copier(const std::wstring& source, const std::wstring& target,
                                      CopyFileFunction copy = CopyFileFunction(),
                                      CFileCopier::TargetRule rule = CFileCopier::TargetRule::kOverwrite) {
    // The lambda captures the address of current_, not the copier, because the copier does not
    // exist yet. current_ is filled in before the caller can call Start.
    CFileCopier** self = &current_;
    auto copier = std::make_unique<CFileCopier>(
        source, target,
        [this, self]() {
          std::lock_guard<std::mutex> guard(report_.lock);
          report_.steps.emplace_back((*self)->GetTotalFileSize(), (*self)->GetTotalBytesTransferred());
          // With FakeCopy, the third step is the stream step plus two 64 KiB chunks, so the copy
          // is known to be under way.
          if (report_.steps.size() == 3) SetEvent(report_.midway.get());
        },
        [this](bool ok) {
          std::lock_guard<std::mutex> guard(report_.lock);
          report_.ends.push_back(ok);
        },
        copy, rule);
    // This must happen before Start. The test at the end of the file also reaches the copier
    // through current_, from inside FakeCopy's step hook, to cancel it.
    current_ = copier.get();
    return copier;
  }

  TempFolder folder_;
  Report report_;
  // Points at the most recently built copier. It is only read while that copier is alive.
  CFileCopier* current_ = nullptr;
};

TEST_F(FileCopierTest, CopiesWithProgressAndReportsTheEnd) {
  struct Case {
    const char* name;
    size_t size;
    bool targetExists;
    bool systemCopy;  // the system's own copy (no progress under test)
  };
  // With 64 KiB chunks, 300 KiB + 17 bytes needs 5 chunks, zero bytes needs none and 70000 bytes
  // needs 2.
  const Case cases[] = {
      {"several chunks", 300 * 1024 + 17, false, false},
      {"zero bytes", 0, false, false},
      {"over an existing target", 70000, true, false},
      {"system copy", 300 * 1024, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // report_ outlives the cases, so each case starts from empty records.
    report_.steps.clear();
    report_.ends.clear();
    const std::string content = PatternBytes(c.size);
    folder_.Write(L"source.iso", content);
    // The old target holds text, so the content check below also shows that the overwrite
    // truncates it.
    if (c.targetExists) folder_.Write(L"target.iso", "old and longer than nothing");
    {
      auto copier = Copier(folder_ / L"source.iso", folder_ / L"target.iso",
                           c.systemCopy ? CopyFileFunction() : CopyFileFunction(FakeCopy()));
      ASSERT_TRUE(copier->Start());
      // A copier copies once, so a second Start is refused.
      EXPECT_FALSE(copier->Start());
      ASSERT_TRUE(copier->WaitForEnd(10000));
      EXPECT_TRUE(copier->Succeeded());
      // The size and step checks apply only to FakeCopy, whose chunking is known.
      if (!c.systemCopy) {
        EXPECT_EQ(copier->GetTotalFileSize(), static_cast<int64_t>(c.size));
        EXPECT_EQ(copier->GetTotalBytesTransferred(), static_cast<int64_t>(c.size));
      }
    }
    // The copier's scope has closed, so it is destroyed before the target is read.
    EXPECT_EQ(ReadAll(folder_ / L"target.iso"), content);
    EXPECT_EQ(report_.ends, std::vector<bool>{true});
    if (!c.systemCopy) {
      ASSERT_GE(report_.steps.size(), 1u);
      // For example, 307217 bytes gives (307217 + 65535) / 65536 = 5 chunks plus 1 step for the
      // stream, so 6 steps. Zero bytes gives 1 step.
      EXPECT_EQ(report_.steps.size(), 1 + (c.size + 65535) / 65536) << "one for the stream, one per chunk";
      const std::pair<int64_t, int64_t> last(c.size, c.size);
      // The last step reports the full size both as the total and as transferred. For the
      // zero-byte case that is (0, 0).
      EXPECT_EQ(report_.steps.back(), last);
    }
  }
}

TEST_F(FileCopierTest, FailedCopyReportsFailureAndLeavesNoPartialTarget) {
  struct Case {
    const char* name;
    bool sourceExists;
    bool targetExists;
    bool systemCopy;
    // This is true only when the source is missing, so the copy fails before the target is
    // touched.
    bool targetLeft;  // the old target, untouched
    const wchar_t* target = L"target.iso";
  };
  const Case cases[] = {
      {"disk full midway", true, false, false, false},
      {"disk full over an old target", true, true, false, false},
      {"missing source keeps the old target", false, true, false, true},
      {"system copy, missing source", false, true, true, true},
      {"system copy, target folder missing", true, false, true, false, L"no\\target.iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report_.ends.clear();
    // Each case gets its own folder inside the fixture's, so files from one case never meet the
    // next.
    TempFolder folder(folder_.path());
    if (c.sourceExists) folder.Write(L"source.iso", PatternBytes(300 * 1024));
    if (c.targetExists) folder.Write(L"target.iso", "old");
    FakeCopy fullDisk;
    // The failure comes after 200 KiB of a 300 KiB source, so part of the target has been written
    // when it fails.
    fullDisk.failAfter = 200 * 1024;
    const std::wstring target = folder / c.target;
    {
      // fullDisk is passed even when the source is missing; the copy then fails before any byte
      // counts.
      auto copier = Copier(folder / L"source.iso", target, c.systemCopy ? CopyFileFunction() : fullDisk);
      ASSERT_TRUE(copier->Start());
      ASSERT_TRUE(copier->WaitForEnd(10000));
      EXPECT_FALSE(copier->Succeeded());
    }
    EXPECT_EQ(report_.ends, std::vector<bool>{false});
    // When a copy fails midway over an old target, the target is gone afterwards, not restored.
    EXPECT_EQ(Exists(target), c.targetLeft);
    if (c.targetLeft) {
      EXPECT_EQ(ReadAll(target), "old");
    }
  }
}

TEST_F(FileCopierTest, CancelledCopyEndsAsFailedWithoutTarget) {
  for (bool byDestruction : {false, true}) {
    SCOPED_TRACE(byDestruction ? "copier destroyed midway" : "Cancel midway");
    report_.steps.clear();
    report_.ends.clear();
    // The event is manual-reset and the first pass left it set, so without this reset the wait
    // below would return at once.
    ResetEvent(report_.midway.get());
    // 4 MiB is 64 chunks of 64 KiB plus the stream step, so a copy that ran to the end would give
    // 65 steps.
    folder_.Write(L"source.iso", PatternBytes(4 * 1024 * 1024));
    FakeCopy slow;
    // A 5 ms pause after each chunk keeps the copy running long enough to be stopped partway.
    slow.chunkPauseMs = 5;
    auto copier = Copier(folder_ / L"source.iso", folder_ / L"target.iso", slow);
    ASSERT_TRUE(copier->Start());
    ASSERT_EQ(WaitForSingleObject(report_.midway.get(), 10000), WAIT_OBJECT_0);
    if (byDestruction) {
      // The end callback is checked straight after this line, so destruction must wait for the
      // copy to end.
      copier.reset();  // returns once the copy has ended
    } else {
      copier->Cancel();
      ASSERT_TRUE(copier->WaitForEnd(10000));
      EXPECT_FALSE(copier->Succeeded());
    }
    EXPECT_EQ(report_.ends, std::vector<bool>{false});
    // Fewer than 64 steps means the copy stopped before its last chunks.
    EXPECT_LT(report_.steps.size(), 64u) << "the copy went on after the cancel";
    EXPECT_FALSE(Exists(folder_ / L"target.iso"));
  }
}

// A copy that may replace nothing is made under a name of its own and takes the target's only
// once whole; a file at the target, there before or come meanwhile, stays as it was, and a copy
// that fails leaves nothing of itself.
TEST_F(FileCopierTest, ANewFileReplacesNothingAndTakesItsNameOnlyWhenWhole) {
  struct Case {
    const char* name;
    bool systemCopy;
    bool takenBefore;     // someone's file stands at the target from the start
    bool takenMeanwhile;  // ... or comes while the copy runs
    int64_t failAfter;    // -1: no failure
    bool cancel;          // cancelled midway
    bool succeeds;
  };
  const Case cases[] = {
      {"a free name", false, false, false, -1, false, true},
      {"system copy", true, false, false, -1, false, true},
      {"the name is taken", false, true, false, -1, false, false},
      {"system copy, the name is taken", true, true, false, -1, false, false},
      {"the name is taken meanwhile", false, false, true, -1, false, false},
      {"disk full midway", false, false, false, 200 * 1024, false, false},
      {"cancelled midway", false, false, false, -1, true, false},
  };
  const std::string someones = "someone's file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report_.ends.clear();
    TempFolder folder(folder_.path());
    const std::string content = PatternBytes(300 * 1024);
    folder.Write(L"source.iso", content);
    const std::wstring target = folder / L"target.iso";
    if (c.takenBefore) folder.Write(L"target.iso", someones);
    bool targetSeenEarly = false;
    FakeCopy copy;
    copy.failAfter = c.failAfter;
    // FakeCopy calls this hook after each step with the bytes done so far. The hook runs while the
    // copy is in progress.
    copy.afterStep = [&](int64_t done, int64_t) {
      // When nobody else writes the target, any file at its name during the copy means the copy
      // used the name early.
      if (!c.takenBefore && !c.takenMeanwhile && Exists(target)) targetSeenEarly = true;
      // Someone else's file is planted once, after 64 KiB is done, while the copy still writes
      // elsewhere.
      if (c.takenMeanwhile && done >= 64 * 1024 && !Exists(target)) folder.Write(L"target.iso", someones);
      // The cancel comes from the copy's own step, through current_, after 128 KiB.
      if (c.cancel && done >= 128 * 1024) current_->Cancel();
    };
    {
      auto copier = Copier(folder / L"source.iso", target, c.systemCopy ? CopyFileFunction() : copy,
                           CFileCopier::TargetRule::kNewFile);
      ASSERT_TRUE(copier->Start());
      ASSERT_TRUE(copier->WaitForEnd(10000));
      EXPECT_EQ(copier->Succeeded(), c.succeeds);
    }
    EXPECT_EQ(report_.ends, std::vector<bool>{c.succeeds});
    EXPECT_FALSE(targetSeenEarly) << "the target had its name before the copy was whole";
    // What stands at the target, in a word.
    const std::string there = !Exists(target)               ? "nothing"
                              : ReadAll(target) == content  ? "the copy"
                              : ReadAll(target) == someones ? "someone's file"
                                                            : "something else";
    // A failure leaves someone else's file as it was if there was one, and nothing otherwise.
    EXPECT_EQ(there, c.succeeds ? "the copy" : c.takenBefore || c.takenMeanwhile ? "someone's file" : "nothing");
    // Nothing else is left beside them.
    const bool targetThere = c.succeeds || c.takenBefore || c.takenMeanwhile;
    // The copy's working file under its own name must be gone in every case.
    EXPECT_EQ(FilesBelow(folder.path()), targetThere ? (std::vector<std::wstring>{L"source.iso", L"target.iso"})
                                                     : std::vector<std::wstring>{L"source.iso"});
  }
}

TEST_F(FileCopierTest, EmptyCallbacksAndAnUnstartedCopier) {
  folder_.Write(L"source.iso", PatternBytes(1000));
  {
    // Null callbacks are accepted. A copier that is never started creates no target when it is
    // destroyed.
    CFileCopier unstarted(folder_ / L"source.iso", folder_ / L"never.iso", nullptr, nullptr);
  }
  EXPECT_FALSE(Exists(folder_ / L"never.iso"));
  // The arguments after the target are the progress callback, the end callback and the copy
  // function, all optional.
  CFileCopier copier(folder_ / L"source.iso", folder_ / L"target.iso", nullptr, nullptr, FakeCopy());
  ASSERT_TRUE(copier.Start());
  ASSERT_TRUE(copier.WaitForEnd(10000));
  EXPECT_TRUE(copier.Succeeded());
  EXPECT_EQ(ReadAll(folder_ / L"target.iso"), PatternBytes(1000));
}

}  // namespace
