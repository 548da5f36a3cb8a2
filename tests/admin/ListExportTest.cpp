// Copy and export texts of the manager console's lists: fields as data (numbers unformatted,
// ISO 8601 date-times), tab-separated lines, RFC 4180 CSV. Qt Core only, like the models.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringListModel>

#include "ExportNames.h"
#include "ListExport.h"
#include "MainTab.h"
#include "NumberFormat.h"
#include "PlayersModel.h"

namespace {

// The process-wide separators as the consoles leave them: a space as the decimal separator.
class TOddSeparators {
 public:
  // Saves the process-wide settings before replacing them, so the destructor restores them even
  // when an expectation fails; with a space as the decimal separator, any locale-formatted number
  // would differ visibly from the raw digits the tests expect.
  TOddSeparators() : FSaved(FormatSettings()) { FormatSettings() = TFormatSettings{QChar(' '), QChar('.')}; }
  ~TOddSeparators() { FormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

// Each case goes through ExportField under the odd separators. The day fraction becomes the time:
// 45000.5 ends at noon. A quarter second adds milliseconds, which are written only when they are
// non-zero. A zero date-time exports empty, like an invalid QVariant.
TEST(ListExport, FieldsAreDataNotTheirDisplay) {
  TOddSeparators odd;
  const struct {
    QVariant Value;
    const char* Field;
  } cases[] = {
      {1234.5, "1234.5"},
      {1000000.0, "1000000"},
      {-0.25, "-0.25"},
      {0.1 + 0.2, "0.30000000000000004"},  // as many digits as the value needs, no rounding
      {QVariant(int32_t(42)), "42"},
      {ExportDateTime(45000.5), "2023-03-15T12:00:00"},
      {ExportDateTime(45000.5 + 0.25 / 86400), "2023-03-15T12:00:00.250"},
      {ExportDateTime(0), ""},
      {QStringLiteral("Онлайн"), "Онлайн"},
      {QVariant(), ""},
  };
  // The streamed expected field names the failing case.
  for (const auto& c : cases) EXPECT_EQ(ExportField(c.Value).toStdString(), c.Field) << c.Field;
}

class ListExportOfTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    Model.Fill({TTransaction{45000.5, "m", "s", "plain", 1234.5, 0},
                TTransaction{45000.75, "m", "s", "Smith, \"Bo\"", 0, 1000000},
                TTransaction{45001, "m", "s", "two\nlines\tand tab", 0.5, 0.25},
                TTransaction{45001.25, "m", "s", "Игрок", 1, 2}});
  }
  // Declared before Model, so the separators are set before the model is built and restored only
  // after it is destroyed.
  TOddSeparators Odd;
  TTransactionsModel Model;
  // The exported columns in this order; the header and every record follow it.
  const QList<int> Columns{TTransactionsModel::colTime, TTransactionsModel::colPlayer, TTransactionsModel::colDeposit,
                           TTransactionsModel::colInOut};
};

// In / Out is deposit minus withdraw: 0 - 1000000 gives -1000000 and 1 - 2 gives -1. A field
// holding a comma, quote or line break is quoted with inner quotes doubled, records end in CRLF,
// and Cyrillic stays as UTF-8 bytes.
TEST_F(ListExportOfTransactions, CsvIsRfc4180InUtf8) {
  const QByteArray csv = CsvBytes(Model, Columns, {0, 1, 2, 3});
  EXPECT_EQ(csv.toStdString(),
            "Date & Time,Player,Deposit (In),In / Out\r\n"
            "2023-03-15T12:00:00,plain,1234.5,1234.5\r\n"
            "2023-03-15T18:00:00,\"Smith, \"\"Bo\"\"\",0,-1000000\r\n"
            "2023-03-16T00:00:00,\"two\nlines\tand tab\",0.5,0.25\r\n"
            "2023-03-16T06:00:00,Игрок,1,-1\r\n");
}

// Only rows 1 and 2 are copied, and the header still comes first. Nothing is quoted, so the
// newline and the tab inside a name become spaces while commas and quotes stay; lines end in LF.
TEST_F(ListExportOfTransactions, CopiedRowsAreTabSeparatedWithTheHeader) {
  EXPECT_EQ(TabSeparatedText(Model, Columns, {1, 2}).toStdString(),
            "Date & Time\tPlayer\tDeposit (In)\tIn / Out\n"
            "2023-03-15T18:00:00\tSmith, \"Bo\"\t0\t-1000000\n"
            "2023-03-16T00:00:00\ttwo lines and tab\t0.5\t0.25\n");
}

// A leading =, +, -, @, tab or carriage return gets an apostrophe so the field stays text, while
// numeric In / Out values such as -5 keep their sign. After the apostrophe the CSV still quotes a
// field holding quotes, commas or CR, but not one holding a tab. The copied text turns the tab or
// CR into a space. An = inside the text and an empty name stay unchanged.
TEST(ListExport, TextsASpreadsheetWouldRunAsFormulasStayTextAndNumbersStayNumbers) {
  TOddSeparators odd;
  // Player names as a shop may hold them, beside negative amounts (In / Out: deposit - withdraw).
  const struct {
    const char* Player;
    double Deposit, Withdraw;
    const char* Csv;  // the record's Player and In / Out fields
    // The same two fields as the tab-separated copy gives them.
    const char* Copied;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", 0, 5, "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",-5",
       "'=HYPERLINK(\"http://x\",\"y\")\t-5"},
      {"+1 555", 1, 0, "'+1 555,1", "'+1 555\t1"},
      {"-2", 0, 2.5, "'-2,-2.5", "'-2\t-2.5"},
      {"@SUM(A1)", 0, 0, "'@SUM(A1),0", "'@SUM(A1)\t0"},
      {"\tcmd", 0, 0, "'\tcmd,0", "' cmd\t0"},
      {"\rcmd", 0, 0, "\"'\rcmd\",0", "' cmd\t0"},
      {"a=b", 0, 1000000, "a=b,-1000000", "a=b\t-1000000"},
      {"", 3, 0, ",3", "\t3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Player);
    // A fresh model for each case, holding that case's single row.
    TTransactionsModel model;
    model.Fill({TTransaction{45000.5, "m", "s", c.Player, c.Deposit, c.Withdraw}});
    const QList<int> columns{TTransactionsModel::colPlayer, TTransactionsModel::colInOut};
    EXPECT_EQ(CsvBytes(model, columns, {0}).toStdString(), std::string("Player,In / Out\r\n") + c.Csv + "\r\n");
    EXPECT_EQ(TabSeparatedText(model, columns, {0}).toStdString(), std::string("Player\tIn / Out\n") + c.Copied + "\n");
  }
}

// Shown strings that read as numbers, such as "-1 234,50" or "+7", keep their leading sign; "-x"
// and "=1+1" get the apostrophe.
TEST(ListExport, AShownTextIsNeutralisedUnlessItIsANumber) {
  // A model without export values gives its shown texts, numbers formatted as the list shows them.
  QStringListModel model({"-1 234,50", "+7", "-x", "=1+1", "12"});
  const QList<int> column{0};
  const QString text = TabSeparatedText(model, column, {0, 1, 2, 3, 4});
  // section('\n', 1) drops the header line and keeps the rest, trailing newline included.
  EXPECT_EQ(text.section('\n', 1).toStdString(), "-1 234,50\n+7\n'-x\n'=1+1\n12\n");
}

// The idle player exports empty fields after Balance, including Game although GameName is set. The
// online player's EndTime is the "Онлайн" text, and its unset Withdraw exports 0.
TEST(ListExport, PlayersExportEmptyFieldsWhereTheListShowsADash) {
  TOddSeparators odd;
  TAdminPlayersInfo online;
  online.PlayerID = 7;
  online.AccountLogin = "alice";
  online.PlayerMoney = 2500.75;
  online.PlayerSessionID = 3;
  online.StartTime = 45000.5;
  online.Deposits = 3000;
  online.GameSessionID = "g1";
  online.GameName = "Book";
  online.GameSpins = 12;
  TAdminPlayersInfo idle;
  idle.PlayerID = 8;
  idle.AccountLogin = "bob";
  idle.GameName = "never shown";
  TPlayersModel model;
  // The rows must exist before FillPlayerRow writes into them.
  model.SetRowCount(2);
  model.FillPlayerRow(0, online);
  model.FillPlayerRow(1, idle);
  const QList<int> shown{TPlayersModel::colName,      TPlayersModel::colBalance, TPlayersModel::colGame,
                         TPlayersModel::colStartTime, TPlayersModel::colEndTime, TPlayersModel::colDeposit,
                         TPlayersModel::colWithdraw,  TPlayersModel::colSpin};
  EXPECT_EQ(CsvBytes(model, shown, {0, 1}).toStdString(),
            "Name,Balance,Game,StartTime,EndTime,Deposit,Withdraw,Spin\r\n"
            "alice,2500.75,Book,2023-03-15T12:00:00,Онлайн,3000,0,12\r\n"
            "bob,0,,,,,,\r\n");
}

// FileNamePart turns each character a file name can't take, and a tab, into an underscore. It
// trims outer spaces and replaces only the first of the leading dots. Non-Latin letters and
// guillemets stay.
TEST(ExportNames, NameTheListTheNodeAndThePeriodWithWhatAFileNameTakes) {
  const struct {
    const char* Part;
    const char* Safe;
  } parts[] = {
      {"Lucky Star", "Lucky Star"},       {"A/B\\C", "A_B_C"},
      {"x:*?\"<>|y", "x_______y"},        {"tab\there", "tab_here"},
      {"  padded  ", "padded"},           {"..hidden", "_.hidden"},
      {"Клуб «Звезда»", "Клуб «Звезда»"}, {"", ""},
  };
  for (const auto& p : parts) EXPECT_EQ(FileNamePart(QString::fromUtf8(p.Part)), QString::fromUtf8(p.Safe)) << p.Part;

  // The list name, node and period are joined by ", ". The node is cleaned like a part, an empty
  // node is left out, and the dd.MM.yyyy period appears only when both dates are valid.
  EXPECT_EQ(ExportFileName("Players", "Lucky Star"), "Players, Lucky Star.csv");
  EXPECT_EQ(ExportFileName("Shifts", "Lucky/Star", QDate(2026, 12, 1), QDate(2026, 12, 13)),
            "Shifts, Lucky_Star, 01.12.2026 - 13.12.2026.csv");
  EXPECT_EQ(ExportFileName("Spins", "", QDate(2026, 1, 2), QDate(2026, 1, 2)), "Spins, 02.01.2026 - 02.01.2026.csv");
  EXPECT_EQ(ExportFileName("Spins", "Shop", QDate(), QDate(2026, 1, 2)), "Spins, Shop.csv");

  EXPECT_EQ(SettingsFileName("player13"), "Settings player13.bin");
  // "../etc/passwd" becomes "_._etc_passwd"; an empty name gives "Settings.bin" with no space.
  EXPECT_EQ(SettingsFileName("../etc/passwd"), "Settings _._etc_passwd.bin");
  EXPECT_EQ(SettingsFileName(""), "Settings.bin");
}

}  // namespace
