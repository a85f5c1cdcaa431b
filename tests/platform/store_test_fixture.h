// A fresh store file in a fresh folder for each test, reopened on demand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/store_sqlite.h"
#include "tests/support/test_support.h"

namespace kivra::test {

inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    store_ = open();
    ASSERT_NE(store_, nullptr);
  }

  // A new connection to the same file; the test fails when the open reports anything.
  std::unique_ptr<Store> open() {
    std::string error;
    auto store = open_sqlite_store(file_, error);
    EXPECT_EQ(error, "");
    return store;
  }

  void reopen() {
    store_.reset();
    store_ = open();
    ASSERT_NE(store_, nullptr);
  }

  TempDir dir_;
  std::string file_ = dir_ / "store.sqlite";
  std::unique_ptr<Store> store_;
};

}  // namespace kivra::test
