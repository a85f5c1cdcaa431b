// The store's operations on a real SQLite file.
#include <gtest/gtest.h>

#include "store_test_fixture.h"

namespace kivra {
namespace {

using test::bytes;
using SqliteStoreTest = test::StoreFixture;

// Drives the store's key and value operations through the fixture's open file. Keys come from
// `store_` by path, values are then written and read through the key handles, and `reopen()`
// closes the connection so that the checks after it see what reached the file. Handles obtained
// before a reopen are replaced by opening the key again. The tests fix the rules callers lean on:
// names match in any case but keep their first spelling, listings follow creation order, and a
// read that does not fit its type or limit gives no value.
constexpr std::u16string_view kAlpha = u"Software\\Norhaven\\Kivra\\Alpha";

std::vector<std::u16string> subkeys(StoreKey& key) { return key.subkeys(); }

std::vector<std::u16string> value_names(StoreKey& key) {
  std::vector<std::u16string> names;
  for (const StoreValue& value : key.values()) {
    names.push_back(value.name);
  }
  return names;
}

TEST_F(SqliteStoreTest, KeysAreCreatedWithParentsOpenedInAnyCaseAndDeletedWithTheirTree) {
  EXPECT_EQ(store_->open_key(kAlpha, Store::Access::Read), nullptr);

  auto alpha = store_->create_key(kAlpha);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->path(), kAlpha);
  ASSERT_NE(store_->open_key(u"Software\\Norhaven", Store::Access::Read), nullptr);

  auto other_case = store_->open_key(u"SOFTWARE\\norhaven\\KIVRA\\alpha", Store::Access::Read);
  ASSERT_NE(other_case, nullptr);
  EXPECT_EQ(other_case->path(), kAlpha);  // the case it was created with
  EXPECT_EQ(store_->create_key(u"software\\NORHAVEN\\kivra\\ALPHA")->path(), kAlpha);
  // The three parents exist already and keep their stored spelling; only the new last part takes
  // the spelling given here.
  EXPECT_EQ(store_->create_key(u"software\\norhaven\\kivra\\Beta")->path(), u"Software\\Norhaven\\Kivra\\Beta");

  ASSERT_TRUE(set_dword(*alpha, u"Columns", 1));
  ASSERT_NE(store_->create_key(std::u16string(kAlpha) + u"\\Sub"), nullptr);
  ASSERT_TRUE(set_dword(*store_->open_key(std::u16string(kAlpha) + u"\\Sub", Store::Access::All), u"X", 2));
  auto alphabet = store_->create_key(std::u16string(kAlpha) + u"bet");  // shares the prefix
  ASSERT_TRUE(set_dword(*alphabet, u"Columns", 3));

  EXPECT_TRUE(store_->delete_key(u"software\\norhaven\\kivra\\ALPHA"));
  EXPECT_EQ(store_->open_key(kAlpha, Store::Access::Read), nullptr);
  EXPECT_EQ(store_->open_key(std::u16string(kAlpha) + u"\\Sub", Store::Access::Read), nullptr);
  // The tree went with the first delete, so a second one finds nothing and returns false.
  EXPECT_FALSE(store_->delete_key(kAlpha));
  EXPECT_FALSE(store_->delete_key(u""));  // the root stays

  auto recreated = store_->create_key(kAlpha);
  // Had the delete left rows behind, the old "Columns" value or the "Sub" key would turn up under
  // the new key.
  EXPECT_TRUE(recreated->values().empty());
  EXPECT_EQ(subkeys(*recreated), std::vector<std::u16string>{});
  // "Alphabet" begins with the same text as "Alpha" but is its sibling, so a delete that matched
  // bare path prefixes would have taken it too.
  EXPECT_EQ(query_dword(*store_->open_key(std::u16string(kAlpha) + u"bet", Store::Access::Read), u"Columns"), 3u);
  auto root = store_->open_key(u"\\Software\\\\", Store::Access::Read);  // stray separators ignored
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->path(), u"Software");
}

// Holds a value as raw bytes with its type, so the round trip can cover types that have no helper
// of their own.
struct TypedValue {
  std::u16string name;
  ValueType type;
  std::vector<uint8_t> data;
};

TEST_F(SqliteStoreTest, ValuesOfEveryTypeAndSizeRoundTrip) {
  // The explicit length 4 keeps the zero bytes in the binary sample, which would otherwise end at
  // its first byte. "Large" is 3 << 20 = 3,145,728 bytes. The empty name is a value in its own
  // right, and the name holding quotes and SQL must come back as plain text.
  const std::vector<TypedValue> values = {
      {u"CommType", ValueType::Dword, encode_dword(0xA1B2C3D4)},
      {u"HostAddress", ValueType::String, encode_string(u"host.example")},
      {u"LineConfig", ValueType::Binary, bytes(std::string("\x00\x01\xff\x00", 4))},
      {u"Empty", ValueType::Binary, {}},
      {u"Large", ValueType::Binary, std::vector<uint8_t>(3 << 20, 0x5A)},
      {u"Multi", ValueType::MultiString, encode_string(u"a")},
      {u"", ValueType::String, encode_string(u"the default value")},
      {u"x'); DROP TABLE vals; --", ValueType::String, encode_string(u"'\"\\%_")},
  };
  auto key = store_->create_key(kAlpha);
  for (const TypedValue& v : values) {
    ASSERT_TRUE(key->set_value(v.name, v.type, v.data));
  }
  reopen();
  key = store_->open_key(kAlpha, Store::Access::Read);
  ASSERT_NE(key, nullptr);
  const std::vector<StoreValue> listed = key->values();
  ASSERT_EQ(listed.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const TypedValue& v = values[i];
    // The limit is exactly the value's size, the smallest that may succeed. For "Empty" that is 0,
    // and the result must be a present but empty vector, not a missing value.
    EXPECT_EQ(key->query_value(v.name, v.type, v.data.size()), v.data) << "value #" << i;
    EXPECT_EQ(listed[i].name, v.name);
    EXPECT_EQ(listed[i].type, v.type);
    EXPECT_EQ(listed[i].data, v.data);
  }
  EXPECT_EQ(query_string(*key, u"HostAddress", 255), u"host.example");
  EXPECT_EQ(query_dword(*key, u"CommType"), 0xA1B2C3D4u);
}

TEST_F(SqliteStoreTest, OtherTypeLargerThanBufferOrAbsentReadsAsMissing) {
  auto key = store_->create_key(kAlpha);
  ASSERT_TRUE(set_string(*key, u"FontSize", u"9"));
  ASSERT_TRUE(set_dword(*key, u"Columns", 1));
  ASSERT_TRUE(key->set_value(u"Blob", ValueType::Binary, std::vector<uint8_t>(10, 1)));

  EXPECT_EQ(query_dword(*key, u"FontSize"), std::nullopt);  // a string never becomes a number
  // A limit of 64 is ample for the data, so the type alone makes this read fail.
  EXPECT_EQ(key->query_value(u"FontSize", ValueType::Dword, 64), std::nullopt);
  EXPECT_EQ(key->query_value(u"Columns", ValueType::Binary, 64), std::nullopt);
  EXPECT_EQ(query_string(*key, u"Columns", 255), std::nullopt);
  EXPECT_EQ(key->query_value(u"Blob", ValueType::Binary, 10), std::vector<uint8_t>(10, 1));
  // The limit is inclusive: 10 bytes pass with a limit of 10, and with 9 the read gives nothing
  // instead of a shortened value.
  EXPECT_EQ(key->query_value(u"Blob", ValueType::Binary, 9), std::nullopt);
  EXPECT_EQ(key->query_value(u"Absent", ValueType::Binary, 64), std::nullopt);

  // Overwriting with another type replaces the old one.
  ASSERT_TRUE(set_dword(*key, u"FONTSIZE", 12));
  // The write used "FONTSIZE", yet it replaced the string stored as "FontSize" instead of adding a
  // second value beside it.
  EXPECT_EQ(query_dword(*key, u"FontSize"), 12u);
  EXPECT_EQ(query_string(*key, u"FontSize", 255), std::nullopt);
}

TEST_F(SqliteStoreTest, NamesCompareWithoutRegardToCaseBeyondAscii) {
  auto written = store_->create_key(u"Software\\Norhaven\\Kivra\\Café Ωmega");
  ASSERT_TRUE(set_dword(*written, u"ScrollbackLimit", 100));
  ASSERT_TRUE(set_string(*written, u"Größe Ärger", u"groß"));

  auto read = store_->open_key(u"SOFTWARE\\NORHAVEN\\KIVRA\\CAFÉ ωMEGA", Store::Access::Read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->path(), u"Software\\Norhaven\\Kivra\\Café Ωmega");
  EXPECT_EQ(query_dword(*read, u"ScrollBackLimit"), 100u);
  EXPECT_EQ(query_string(*read, u"GRÖßE äRGER", 255), u"groß");
  // Case folding maps one character to one character: "ß" matches itself but not "SS". The first
  // delete below returns false for the same reason and leaves the value in place.
  EXPECT_EQ(query_string(*read, u"GROSSE ÄRGER", 255), std::nullopt);

  // One value, under the name it was first written with.
  ASSERT_TRUE(set_dword(*written, u"SCROLLBACKLIMIT", 200));
  EXPECT_EQ(value_names(*written), (std::vector<std::u16string>{u"ScrollbackLimit", u"Größe Ärger"}));
  EXPECT_EQ(query_dword(*read, u"scrollbacklimit"), 200u);
  EXPECT_FALSE(written->delete_value(u"gröSSe ärger"));
  EXPECT_TRUE(written->delete_value(u"GRÖßE ÄRGER"));
  EXPECT_FALSE(written->delete_value(u"Größe Ärger"));  // already gone
}

TEST_F(SqliteStoreTest, EnumerationFollowsCreationOrderAndOverwritesKeepTheirPlace) {
  auto key = store_->create_key(kAlpha);
  // Zeta, alpha, Mid is sorted neither with nor without regard to case, so a listing sorted by
  // name would fail the checks below.
  for (const char16_t* name : {u"Zeta", u"alpha", u"Mid"}) {
    ASSERT_TRUE(set_dword(*key, name, 1));
    ASSERT_NE(store_->create_key(std::u16string(kAlpha) + u"\\" + name + u"Key"), nullptr);
  }
  ASSERT_TRUE(set_dword(*key, u"ALPHA", 2));  // overwrite
  EXPECT_EQ(value_names(*key), (std::vector<std::u16string>{u"Zeta", u"alpha", u"Mid"}));
  EXPECT_EQ(subkeys(*key), (std::vector<std::u16string>{u"ZetaKey", u"alphaKey", u"MidKey"}));

  ASSERT_TRUE(key->delete_value(u"zeta"));
  // Deleting gives up the place in the order: Zeta, first until now, comes back as the last value,
  // and ZetaKey likewise as the last subkey. An overwrite such as ALPHA above keeps its place.
  ASSERT_TRUE(set_dword(*key, u"Zeta", 3));
  ASSERT_TRUE(store_->delete_key(std::u16string(kAlpha) + u"\\ZETAKEY"));
  ASSERT_NE(store_->create_key(std::u16string(kAlpha) + u"\\ZetaKey"), nullptr);
  reopen();
  key = store_->open_key(kAlpha, Store::Access::Read);
  EXPECT_EQ(value_names(*key), (std::vector<std::u16string>{u"alpha", u"Mid", u"Zeta"}));
  EXPECT_EQ(subkeys(*key), (std::vector<std::u16string>{u"alphaKey", u"MidKey", u"ZetaKey"}));
  EXPECT_EQ(query_dword(*key, u"Alpha"), 2u);
  // One read gives each subkey with its values, in creation order; a key without values too.
  ASSERT_TRUE(set_dword(*store_->open_key(std::u16string(kAlpha) + u"\\MidKey", Store::Access::All), u"B", 1));
  // "A" is written after "B" through a separate handle and must be listed second, so the order
  // follows the writes and not the names.
  ASSERT_TRUE(set_dword(*store_->open_key(std::u16string(kAlpha) + u"\\MidKey", Store::Access::All), u"A", 2));
  const std::vector<StoreSubkey> tree = key->subkeys_with_values();
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].name, u"alphaKey");
  EXPECT_TRUE(tree[0].values.empty());
  ASSERT_EQ(tree[1].values.size(), 2u);
  EXPECT_EQ(tree[1].values[0].name, u"B");
  EXPECT_EQ(tree[1].values[1].data, encode_dword(2));
  EXPECT_EQ(tree[2].name, u"ZetaKey");
  // The empty path opens the root, which can be read here although it cannot be deleted.
  EXPECT_EQ(subkeys(*store_->open_key(u"", Store::Access::Read)), std::vector<std::u16string>{u"Software"});
}

TEST_F(SqliteStoreTest, ReadHandlesAndHandlesOfDeletedKeysRefuseWrites) {
  auto all = store_->create_key(kAlpha);
  ASSERT_TRUE(set_dword(*all, u"Columns", 1));
  auto read = store_->open_key(kAlpha, Store::Access::Read);
  // The refusal is reported through the return value, and the value read back below is still 1.
  EXPECT_FALSE(set_dword(*read, u"Columns", 2));
  EXPECT_FALSE(read->delete_value(u"Columns"));
  EXPECT_EQ(query_dword(*read, u"Columns"), 1u);

  ASSERT_TRUE(store_->delete_key(kAlpha));
  // `all` outlives its key. A write through it must fail and not recreate the key, and a read
  // through it finds nothing.
  EXPECT_FALSE(set_dword(*all, u"Columns", 3));  // the key does not come back
  EXPECT_EQ(store_->open_key(kAlpha, Store::Access::Read), nullptr);
  EXPECT_EQ(query_dword(*all, u"Columns"), std::nullopt);
}

TEST_F(SqliteStoreTest, StringLimitsCountCharactersWithoutTheTerminator) {
  auto key = store_->create_key(kAlpha);
  const std::u16string fits(255, u'x');
  const std::u16string too_long(256, u'y');
  ASSERT_TRUE(set_string(*key, u"Fits", fits));
  // Writing has no such limit, so 256 characters are stored; the limit belongs to the read.
  ASSERT_TRUE(set_string(*key, u"TooLong", too_long));
  std::vector<uint8_t> unterminated = encode_string(too_long);
  // With its terminator the text takes 257 * 2 = 514 bytes. Without it 512 remain, as many as 255
  // characters and a terminator need, so a check on bytes alone would let 256 characters through.
  unterminated.resize(unterminated.size() - 2);  // 512 bytes: fits the buffer, not the limit
  ASSERT_TRUE(key->set_value(u"NoTerminator", ValueType::String, unterminated));
  ASSERT_TRUE(key->set_value(u"ShortDword", ValueType::Dword, {1, 2}));

  EXPECT_EQ(query_string(*key, u"Fits", 255), fits);
  EXPECT_EQ(query_string(*key, u"TooLong", 255), std::nullopt);
  EXPECT_EQ(query_string(*key, u"NoTerminator", 255), std::nullopt);
  EXPECT_EQ(query_string(*key, u"NoTerminator", 256), too_long);
  // Two bytes do not make a dword, so the value reads as missing and not as a number built from
  // part of it.
  EXPECT_EQ(query_dword(*key, u"ShortDword"), std::nullopt);
}

TEST(StoreEncoding, StoredFormsAreLittleEndian) {
  EXPECT_EQ(encode_dword(0x01020304), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(decode_dword({4, 3, 2, 1}), 0x01020304u);
  // The bare decoder answers 0 for short input, which cannot be told from a stored 0; query_dword
  // above reports a short value as missing.
  EXPECT_EQ(decode_dword({4, 3, 2}), 0u);
  EXPECT_EQ(encode_string(u"A\u20AC"), (std::vector<uint8_t>{0x41, 0, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(encode_string(u""), (std::vector<uint8_t>{0, 0}));
  // Decoding stops at the first zero character, so the 0x43 after it is ignored.
  EXPECT_EQ(decode_string({0x41, 0, 0x42, 0, 0, 0, 0x43, 0}), u"AB");
  EXPECT_EQ(decode_string({0x41, 0, 0x42}), u"A");  // an odd byte is no character
  EXPECT_EQ(session_key_path(u"Host 1"), u"Software\\Norhaven\\Kivra\\Host 1");
}

}  // namespace
}  // namespace kivra
