/*
 * Checks the serializer's binary layout and its decoding rules by comparing encoded records with
 * hand-built byte images and by round trips. Integers, Booleans and enumerations take four
 * little-endian bytes, and doubles take eight. Strings and byte arrays carry an int32 length
 * before their bytes, and each nested record carries an int32 byte count before its own encoding.
 * Arrays of records write an item count and then each item as a nested piece. Decoding stops
 * quietly when the data runs out, leaving the remaining fields as they were, and it skips any
 * bytes a nested piece holds beyond its fields.
 */
#include <gtest/gtest.h>

#include "RecordDescription.h"
#include "Records.h"
#include "Serializer.h"
#include "Settings.h"
#include "WireTestSupport.h"

// A record holding only a byte array, to show the byte array's own encoding.
struct TByteArrayHolder {
  TBytes Data;
};
// The description lists the record's fields by name and member pointer, and the serializer reads
// and writes them in this order.
template <>
struct TRecordInfo<TByteArrayHolder> {
  static constexpr auto Description =
      Describe<TByteArrayHolder>("TByteArrayHolder", Field("Data", &TByteArrayHolder::Data));
};
#include "SerializerImpl.h"

// The fixture sets the process-wide code page before each test, so string bytes such as "Gold" do
// not depend on the test that ran before.
class Serializer : public TWireTest {};

// In the array case, 0x15 (21) is the item's piece length: ID (4), a zero field (4), "a.exe" with
// its length (9) and the empty Checksum (4). In the nested-token case, 0x04 is the length of a
// piece holding only the empty token's zero length.
TEST_F(Serializer, EncodesTheDocumentedExamplesByteForByte) {
  TGameFileInfos files;
  files.Items.push_back(TGameFileInfo{1, 0, "a.exe", ""});
  TSettingsFile settingsFile;
  settingsFile.ID = 5;
  settingsFile.ObjectType = otManager;

  const struct {
    const char* Name;
    TBytes Actual;
    TBytes Expected;
  } cases[] = {
      {"integer and double", TSerializer::ToBytes(TBalanceInfo{7, 12.5}),
       Hex({0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x29, 0x40})},
      {"nested token and Boolean", TSerializer::ToBytes(TBlockShop{{""}, true}),
       Hex({0x04, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0})},
      {"strings", TSerializer::ToBytes(TAdminPackageInfo{3, "Gold", ""}),
       Hex({0x03, 0, 0, 0, 0x04, 0, 0, 0, 0x47, 0x6F, 0x6C, 0x64, 0, 0, 0, 0})},
      {"array of records", TSerializer::ToBytes(files),
       Hex({0x01, 0,    0, 0, 0x15, 0,    0,    0,    0x01, 0,    0, 0, 0, 0, 0,
            0,    0x05, 0, 0, 0,    0x61, 0x2E, 0x65, 0x78, 0x65, 0, 0, 0, 0})},
      {"byte array", TSerializer::ToBytes(TByteArrayHolder{Hex({0x0A, 0x0B, 0x0C})}),
       Hex({0x03, 0, 0, 0, 0x0A, 0x0B, 0x0C})},
      {"enumeration", TSerializer::ToBytes(settingsFile),
       Hex({0x04, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0x02, 0, 0, 0})},
  };
  // The case name is printed with a failure, because the loop otherwise gives no hint of which
  // image differed.
  for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST_F(Serializer, DecodesTheDocumentedExamplesBack) {
  const auto balance = TSerializer::FromBytes<TBalanceInfo>(Hex({0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x29, 0x40}));
  EXPECT_EQ(balance.ID, 7);
  EXPECT_EQ(balance.Balance, 12.5);

  const auto block = TSerializer::FromBytes<TBlockShop>(Hex({0x04, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}));
  EXPECT_EQ(block.fConnection.sSecurityToken, "");
  EXPECT_TRUE(block.Block);

  const auto files =
      TSerializer::FromBytes<TGameFileInfos>(Hex({0x01, 0,    0, 0, 0x15, 0,    0,    0,    0x01, 0,    0, 0, 0, 0, 0,
                                                  0,    0x05, 0, 0, 0,    0x61, 0x2E, 0x65, 0x78, 0x65, 0, 0, 0, 0}));
  ASSERT_EQ(files.Items.size(), 1u);
  EXPECT_EQ(files.Items[0].ID, 1);
  EXPECT_EQ(files.Items[0].FileName, "a.exe");
  EXPECT_EQ(files.Items[0].Checksum, "");

  const auto holder = TSerializer::FromBytes<TByteArrayHolder>(Hex({0x03, 0, 0, 0, 0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(holder.Data, Hex({0x0A, 0x0B, 0x0C}));
}

// Each of the three nested pieces adds its 4-byte length. Configuration has two empty strings (8
// bytes), the connection block has six 4-byte fields (24 bytes) and the login block has a string
// and a byte array (8 bytes), so the total is 12 + 28 + 12 = 52.
TEST_F(Serializer, EncodesAnEmptySettingsRecordInFiftyTwoBytes) {
  TBytes expected = Int32Bytes(8);
  expected.resize(expected.size() + 8);
  Append(expected, Int32Bytes(24));
  expected.resize(expected.size() + 24);
  Append(expected, Int32Bytes(8));
  expected.resize(expected.size() + 8);
  ASSERT_EQ(expected.size(), 52u);
  EXPECT_EQ(TSerializer::ToBytes(TSettings{}), expected);
}

// Every field is non-empty, so a field that is dropped or swapped shows up as a difference. The
// password includes 250 to carry a byte above 127.
TSettings FilledSettings() {
  TSettings s;
  s.Configuration = {"cashier1", "C:\\Temp"};
  s.ConnectionSettings = {true, "127.0.0.1", 9050, "shop.example", 7000, "key text"};
  s.LoginSettings = {"install-42", Hex({1, 2, 3, 250})};
  return s;
}

// The connection block is compared field by field, so a failure names the member that differs.
void ExpectSameConnection(const TConnectionSettings& a, const TConnectionSettings& b) {
  EXPECT_EQ(a.fNeedProxy, b.fNeedProxy);
  EXPECT_EQ(a.fProxyHost, b.fProxyHost);
  EXPECT_EQ(a.fProxyPort, b.fProxyPort);
  EXPECT_EQ(a.fHostName, b.fHostName);
  EXPECT_EQ(a.fPort, b.fPort);
  EXPECT_EQ(a.fConEncKey, b.fConEncKey);
}

TEST_F(Serializer, RoundTripsAFilledSettingsRecord) {
  const TSettings original = FilledSettings();
  const TSettings back = TSerializer::FromBytes<TSettings>(TSerializer::ToBytes(original));
  EXPECT_EQ(back.Configuration.ResourceFolder, "cashier1");
  EXPECT_EQ(back.Configuration.TempFolder, "C:\\Temp");
  ExpectSameConnection(back.ConnectionSettings, original.ConnectionSettings);
  EXPECT_EQ(back.LoginSettings.UserName, "install-42");
  EXPECT_EQ(back.LoginSettings.Password, original.LoginSettings.Password);
}

TEST_F(Serializer, SettingsCutAfterTheConnectionBlockGiveAnEmptyLogin) {
  const TSettings original = FilledSettings();
  TBytes image = TSerializer::ToBytes(original);
  // The 4 counts the login piece's own length prefix, so cutting this much leaves the image ending
  // right after the connection block.
  const std::size_t loginBlock = 4 + TSerializer::ToBytes(original.LoginSettings).size();
  image.resize(image.size() - loginBlock);

  const TSettings back = TSerializer::FromBytes<TSettings>(image);
  EXPECT_EQ(back.Configuration.ResourceFolder, "cashier1");
  ExpectSameConnection(back.ConnectionSettings, original.ConnectionSettings);
  EXPECT_EQ(back.LoginSettings.UserName, "");
  EXPECT_TRUE(back.LoginSettings.Password.empty());
}

TEST_F(Serializer, ShortDataLeavesTheRemainingFieldsOfAPreparedRecordUntouched) {
  TAdminPlayersInfo player;
  player.PlayerID = -1;
  // This overload decodes into an existing record. With no bytes at all, nothing is written.
  TSerializer::FromBytes(TBytes{}, player);
  EXPECT_EQ(player.PlayerID, -1) << "an empty push keeps its sentinel";

  TBalanceInfo balance{-1, 99.0};
  TSerializer::FromBytes(Int32Bytes(5), balance);
  EXPECT_EQ(balance.ID, 5);
  EXPECT_EQ(balance.Balance, 99.0) << "data ending between two fields";

  // Inside a nested piece too: the piece holds ResourceFolder only.
  TSettings settings = FilledSettings();
  // An outer length of 8 covers only ResourceFolder's length (4) and "next" (4). TempFolder is
  // then missing inside the piece, and LoginSettings is missing after it.
  TBytes image = Int32Bytes(8);
  Append(image, Int32Bytes(4));
  Append(image, Hex({'n', 'e', 'x', 't'}));
  TSerializer::FromBytes(image, settings);
  EXPECT_EQ(settings.Configuration.ResourceFolder, "next");
  EXPECT_EQ(settings.Configuration.TempFolder, "C:\\Temp");
  EXPECT_EQ(settings.LoginSettings.UserName, "install-42");
}

TEST_F(Serializer, SkipsSurplusBytesInsideANestedPiece) {
  // TBlockShop whose token piece carries four bytes beyond the token.
  TBytes image = Int32Bytes(10);
  Append(image, Int32Bytes(2));
  Append(image, Hex({'o', 'k', 0xEE, 0xEE, 0xEE, 0xEE}));
  Append(image, Int32Bytes(1));
  const auto block = TSerializer::FromBytes<TBlockShop>(image);
  EXPECT_EQ(block.fConnection.sSecurityToken, "ok");
  EXPECT_TRUE(block.Block);
}

TEST_F(Serializer, IgnoresBytesAfterTheLastFieldAndReadsAnyNonZeroBooleanAsTrue) {
  TBytes image = Int32Bytes(7);
  Append(image, Int32Bytes(0));  // empty token: the bare TConnectionSecurity ends here
  EXPECT_EQ(TSerializer::FromBytes<TBaseResponse>(image).iResponse, 7);

  // A nested piece of length 0 decodes to an empty token, and the following 2 shows that any
  // non-zero Boolean value reads as true.
  TBytes block = Int32Bytes(0);
  Append(block, Int32Bytes(2));
  EXPECT_TRUE(TSerializer::FromBytes<TBlockShop>(block).Block);
}

TEST_F(Serializer, RoundTripsNestedRecordsAndArraysOfRecords) {
  TAdminShopsInfo shop;
  shop.ShopID = 12;
  shop.Name = "Shop";
  // Balance -1 and the unset Unlimit check that negative numbers and false survive the round trip
  // through nested records.
  shop.Balance = -1;
  shop.Enabled = true;
  shop.CurrentShift.ShiftID = 4;
  shop.CurrentShift.Notes = "closed";
  // The transactions array sits inside a nested record, so each item is a piece within a piece.
  shop.CurrentShift.Transactions = {{45000.5, "m", "s1", "player 1", 10, 0}, {45000.75, "", "", "player 2", 0, 2.5}};

  const auto back = TSerializer::FromBytes<TAdminShopsInfo>(TSerializer::ToBytes(shop));
  EXPECT_EQ(back.ShopID, 12);
  EXPECT_EQ(back.Balance, -1);
  EXPECT_TRUE(back.Enabled);
  EXPECT_FALSE(back.Unlimit);
  EXPECT_EQ(back.CurrentShift.Notes, "closed");
  ASSERT_EQ(back.CurrentShift.Transactions.size(), 2u);
  EXPECT_EQ(back.CurrentShift.Transactions[1].String2, "player 2");
  EXPECT_EQ(back.CurrentShift.Transactions[1].Withdraw, 2.5);
  EXPECT_EQ(back.CurrentShift.Transactions[0].Time, 45000.5);
}

TEST(ListOperations, AppendCopiesItemsGivenAsRecordsOrAsFieldValuesAndClearEmptiesTheList) {
  TAdminPlayersInfos players;
  TAdminPlayersInfo first;
  first.PlayerID = 1;
  first.AccountLogin = "alice";
  players.Add(first);
  // Changing first after Add must not reach the stored item, which shows that Add keeps a copy.
  first.AccountLogin = "changed after adding";
  // The field values are given in the record's declaration order. The checks below pick out fields
  // from the start, the middle and the end of the list.
  players.Add(0, 2, 3, 4, 5, "g", true, "shop", "bob", 1.5, 2, 3, 4, 5, 6, 7, 8, 9, "game", 10, 11, 12, 13, 14);
  ASSERT_EQ(players.Items.size(), 2u);
  EXPECT_EQ(players.Items[0].AccountLogin, "alice");
  EXPECT_EQ(players.Items[1].AccountLogin, "bob");
  EXPECT_EQ(players.Items[1].ShopID, 3);
  EXPECT_EQ(players.Items[1].GameName, "game");
  EXPECT_EQ(players.Items[1].GameSpins, 14);

  const auto back = TSerializer::FromBytes<TAdminPlayersInfos>(TSerializer::ToBytes(players));
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[1].Withdraws, 9);
  EXPECT_EQ(back.Items[1].GameLost, 13);

  players.Clear();
  EXPECT_TRUE(players.Items.empty());

  TAdminManagerTree tree;
  tree.Add(1, "owner", 1.0, 2, "manager", 2.0, 1, 3, "shop", 2, 3.0, 4.0, 5.0, 6, 7, true, false, 8, 9, "p", 10.0);
  // Adding an element of the same list checks that the copy holds whole values even though Items
  // grows during the call.
  tree.Add(tree.Items[0]);
  ASSERT_EQ(tree.Items.size(), 2u);
  EXPECT_EQ(tree.Items[1].ShopRTPLevel, 7);
  EXPECT_EQ(tree.Items[1].PlayerBalance, 10.0);
  EXPECT_TRUE(tree.Items[1].ShopEnabled);
  tree.Clear();
  EXPECT_TRUE(tree.Items.empty());
}
