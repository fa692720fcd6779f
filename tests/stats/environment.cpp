// libcurl is set up once for the whole test program, as the program entry
// does for the program.
#include <gtest/gtest.h>

#include <memory>

#include "core/http_client.h"

namespace {

class HttpLibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    library_ = std::make_unique<CHttpLibrary>();
    ASSERT_EQ(library_->Result(), CURLE_OK);
  }
  void TearDown() override { library_.reset(); }

 private:
  std::unique_ptr<CHttpLibrary> library_;
};

::testing::Environment* const g_httpLibrary = ::testing::AddGlobalTestEnvironment(new HttpLibraryEnvironment);

}  // namespace
