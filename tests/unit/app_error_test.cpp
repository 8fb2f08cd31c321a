#include <gtest/gtest.h>

#include "base/app_error.h"
#include "records/app_error_json.h"

namespace korvelt {
namespace {

TEST(AppErrorTest, JsonFormHasCodeThenMessageOnly) {
  EXPECT_EQ(records::app_error_json(AppError::not_found("Host")), R"({"code":"NOT_FOUND","message":"Host was not found."})");
  EXPECT_EQ(records::app_error_json(AppError::validation("Say \"hi\"\n")),
            R"({"code":"VALIDATION","message":"Say \"hi\"\n"})");
}

TEST(AppErrorTest, ConstructorsCarryTheirCodes) {
  struct Case {
    AppError error;
    std::string_view code;
    std::string_view message;
  };
  const Case cases[] = {
      {AppError::validation("a."), "VALIDATION", "a."},
      {AppError::setup("b."), "SETUP", "b."},
      {AppError::conflict("c."), "CONFLICT", "c."},
      {AppError::forbidden("d."), "FORBIDDEN", "d."},
      {AppError::keychain("e."), "KEYCHAIN", "e."},
      {AppError::host_key("f."), "HOST_KEY", "f."},
      {AppError::required("Host label"), "VALIDATION", "Host label is required."},
      {AppError::database(), "DATABASE", "The local database operation failed. Please try again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, c.message);
  }
}

TEST(AppErrorTest, TextFormIsTheMessageAloneAndDebugNamesBothFields) {
  const auto error = AppError::not_found("Deploy run");
  EXPECT_EQ(error.text(), "Deploy run was not found.");
  EXPECT_EQ(records::app_error_debug_text(error), R"(AppError { code: "NOT_FOUND", message: "Deploy run was not found." })");
}

TEST(AppErrorTest, AFailedCheckShowsTheCodeAndMessage) {
  struct Case {
    const char* why;
    std::string printed;
    const char* shown;
  };
  const Case cases[] = {
      {"an error", testing::PrintToString(AppError::not_found("Host")), "NOT_FOUND: Host was not found."},
      {"a failed result", testing::PrintToString(Result<int>(fail(AppError::conflict("Busy.")))), "CONFLICT: Busy."},
      {"a value", testing::PrintToString(Result<std::string>("up")), "\"up\""},
      {"a success without a value", testing::PrintToString(Result<void>()), "success"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.printed, c.shown) << c.why;
}

}  // namespace
}  // namespace korvelt
