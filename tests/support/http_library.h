// libcurl set up once for a test program, as the program entry does: include
// this header in one source file of a test program that posts.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/http_client.h"

namespace testsupport {

class HttpLibraryEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    library_ = std::make_unique<CHttpLibrary>();
    ASSERT_EQ(library_->Result(), CURLE_OK);
  }
  void TearDown() override { library_.reset(); }

 private:
  std::unique_ptr<CHttpLibrary> library_;
};

inline testing::Environment* const kHttpLibrary = testing::AddGlobalTestEnvironment(new HttpLibraryEnvironment);

}  // namespace testsupport
