// A fresh store in a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/store_sqlite.h"

namespace kivra::test {

// Gives each test an SQLite store in its own mkdtemp folder; SetUp opens it and TearDown deletes
// the folder. A failed assertion in SetUp skips the test body.
class TempStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivra-store-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    std::string error;
    store_ = open_sqlite_store(dir_ + "/store.sqlite", error);
    ASSERT_TRUE(store_) << error;
  }
  void TearDown() override {
    // The store goes before the folder that holds its file.
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
  std::unique_ptr<Store> store_;
};

}  // namespace kivra::test
