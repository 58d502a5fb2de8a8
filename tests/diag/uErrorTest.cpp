// Numbered errors: the catalogue look-up and its fallbacks, developer
// details, formatted templates, the OLE form and the trace list. The same
// cases pass on Linux and under Wine.
#include <gtest/gtest.h>

#include <string>

#include "diag/ErrorFixture.h"
#include "diag/uError.h"

namespace zv {
namespace {

using test::ErrorCatalogueTest;

// One catalogue that holds every line the look-up cases need, with CR LF
// endings as a Windows editor writes them.
const char kCatalogue[] =
    "no colon on this line\r\n"
    "x47:not a number\r\n"
    ":empty number\r\n"
    "42:Alpha[ beta] gamma\r\n"
    "43: Lead\r\n"
    "44:keep[drop\r\n"
    "45:a[b[c]d]e\r\n"
    "46:first\r\n"
    "46:second\r\n"
    "47:one#13#10two: still text\r\n"
    " 48:blank before the number\r\n"
    "49:[only]\r\n"
    "-1:minus one\r\n"
    "2147483648:too large\r\n"
    "7700:last line without a line end";

// Each case pairs a number with a "Development" value; only the exact value "1" keeps the
// bracketed parts, while "1 ", "01", "" and a missing value strip them, and a number with no line,
// 0 included, gives "BEZ POPISU".
TEST_F(ErrorCatalogueTest, LooksUpTextsByNumber) {
  Catalogue(kCatalogue);
  struct Case {
    int number;
    const char* developer; // "Development" value; nullptr: missing
    const char* message;
  } cases[] = {
      {42, nullptr, "(42) Alpha gamma"},
      {42, "1", "(42) Alpha[ beta] gamma"},
      {42, "1 ", "(42) Alpha gamma"},
      {42, "01", "(42) Alpha gamma"},
      {42, "", "(42) Alpha gamma"},
      {43, nullptr, "(43)  Lead"},
      {44, nullptr, "(44) keep"},
      {45, nullptr, "(45) ad]e"},
      {45, "1", "(45) a[b[c]d]e"},
      {46, nullptr, "(46) first"},
      {47, nullptr, "(47) one\r\ntwo: still text"},
      {48, nullptr, "(48) blank before the number"},
      {49, nullptr, "(49) "},
      // A non-numeric number reads as -1, so error -1 meets the first such line.
      {-1, nullptr, "(-1) not a number"},
      {7700, nullptr, "(7700) last line without a line end"},
      {99, nullptr, "(99) BEZ POPISU"},
      {0, nullptr, "(0) BEZ POPISU"},
  };
  for (const Case& c : cases) {
    // The value is optional so that a missing setting is checked apart from an empty one.
    FSource.Development = c.developer ? std::optional<std::string>(c.developer) : std::nullopt;
    const ZvError e(c.number, 2);
    EXPECT_EQ(e.Message(), c.message) << c.number << " dev=" << (c.developer ? c.developer : "-");
    EXPECT_EQ(e.ErrorNumber(), c.number);
    // In every case the help context equals the error number.
    EXPECT_EQ(e.HelpContext(), c.number);
  }
}

TEST_F(ErrorCatalogueTest, LineEndsOfEveryKindSeparateEntries) {
  // A bare LF, a CR LF and no ending on the last line must each close an entry.
  Catalogue("1:lf\n2:cr lf\r\n3:last");
  EXPECT_EQ(ZvError(1, 2).Message(), "(1) lf");
  EXPECT_EQ(ZvError(2, 2).Message(), "(2) cr lf");
  EXPECT_EQ(ZvError(3, 2).Message(), "(3) last");
}

TEST_F(ErrorCatalogueTest, MessageFileSettingWinsOverTheProgramFolder) {
  Catalogue("5:beside the program");
  // Entry 5 also lies beside the program, so this shows the setting is read first.
  FSource.MessageFile = FFolder.File("other.txt", "5:from the setting\r\n");
  EXPECT_EQ(ZvError(5, 2).Message(), "(5) from the setting");
}

TEST_F(ErrorCatalogueTest, MissingCatalogueNamesTheFullFileName) {
  // Default place: the program's folder and Error.TXT, none written.
  const std::string expected = FFolder / "Error.TXT";
  // When the file is absent the fallback appends the full path in quotes, here the scratch folder
  // joined with Error.TXT.
  EXPECT_EQ(ZvError(5, 1).Message(), "(5) BEZ POPISU (Nenalezen soubor \"" + expected + "\")");

  // The line-break mark is expanded in the fallback's file name too.
  FSource.MessageFile = FFolder / "a#13#10b.txt";
  // "#13#10" becomes CR LF here as in catalogue texts, so the quoted name reads "\a", CR LF,
  // "b.txt".
  EXPECT_EQ(ZvError(6, 1).Message(),
            "(6) BEZ POPISU (Nenalezen soubor \"" + FFolder.Path() + "\\a\r\nb.txt\")");
}

TEST_F(ErrorCatalogueTest, CatalogueIsReadAfreshForEveryError) {
  Catalogue("7:old");
  EXPECT_EQ(ZvError(7, 2).Message(), "(7) old");
  // The file is rewritten between two errors, so no copy of the catalogue may be kept from one
  // error to the next.
  Catalogue("7:new");
  EXPECT_EQ(ZvError(7, 2).Message(), "(7) new");
}

TEST_F(ErrorCatalogueTest, FormattedTemplates) {
  Catalogue("7700:Soubor %s nelze otevřít\r\n"
            "7701:%s%s%n%x\r\n"
            "7702:100%\r\n"
            "7703:no specifier\r\n");
  EXPECT_EQ(ZvError::CreateFmt(7700, 1, {"C:\\A.TXT"}).Message(),
            "(7700) Soubor C:\\A.TXT nelze otevřít");
  // Templates from the file that do not fit the argument stay unformatted.
  EXPECT_EQ(ZvError::CreateFmt(7701, 1, {"C:\\A.TXT"}).Message(), "(7701) %s%s%n%x");
  // A lone trailing % stays as text.
  EXPECT_EQ(ZvError::CreateFmt(7702, 1, {"x"}).Message(), "(7702) 100%");
  // An unused argument is no fault.
  EXPECT_EQ(ZvError::CreateFmt(7703, 1, {"x"}).Message(), "(7703) no specifier");
  // The level passed to CreateFmt comes back from Level(), and the help context is again the
  // number.
  const ZvError e = ZvError::CreateFmt(7700, 1, {"f"});
  EXPECT_EQ(e.Level(), 1);
  EXPECT_EQ(e.HelpContext(), 7700);
}

TEST_F(ErrorCatalogueTest, EveryCreatedErrorIsTraced) {
  Catalogue("1:one\r\n2:two");
  TZvTraceList* list = ZvError::GetTraceList();
  ASSERT_NE(list, nullptr);
  const std::size_t before = list->Count();
  {
    // Creating an error records its message even though it is never thrown; with the throw below
    // the count grows by exactly two.
    ZvError recorded = ZvError::Create(1, 0); // created, never raised
    (void)recorded;
  }
  EXPECT_THROW(throw ZvError::Create(2, 2), ZvError);
  ASSERT_EQ(list->Count(), before + 2);
  EXPECT_EQ(list->Get(before), "(1) one");
  EXPECT_EQ(list->Get(before + 1), "(2) two");
  // Reading past the last item throws EListError.
  EXPECT_THROW(list->Get(before + 2), EListError);
}

TEST_F(ErrorCatalogueTest, OleErrorsShowTheCodeInHex) {
  Catalogue("0:OLE failure");
  // A zero code raises nothing; each nonzero code in the table raises ZvOleError.
  EXPECT_NO_THROW(ZvOleCheck(0));
  struct Case {
    std::int32_t code;
    const char* suffix;
  } cases[] = {
      {1, "(0) OLE failure (OLE=$00000001)"},
      {static_cast<std::int32_t>(0x80004005u), "(0) OLE failure (OLE=$80004005)"},
      {-1, "(0) OLE failure (OLE=$FFFFFFFF)"},
      {0x7ABCDEF0, "(0) OLE failure (OLE=$7ABCDEF0)"},
  };
  for (const Case& c : cases) {
    try {
      ZvOleCheck(c.code);
      ADD_FAILURE() << "no error for " << c.code;
    } catch (const ZvOleError& e) {
      // The text comes from entry 0, and the code follows as eight upper-case hex digits after "$"
      // taken from the unsigned value, so -1 shows as $FFFFFFFF.
      EXPECT_EQ(e.Message(), c.suffix);
      EXPECT_EQ(e.OleCode(), c.code);
      EXPECT_EQ(e.ErrorNumber(), 0);
      EXPECT_EQ(e.Level(), 2);
      // The OLE error is traced too, as the newest item.
      EXPECT_EQ(ZvError::GetTraceList()->Items().back(), c.suffix);
    }
  }
}

// Each "[" drops text up to the first "]" after it, without nesting: "a[b[c]d]e" loses "[b[c]" and
// keeps "d]e", an unclosed "[" drops the rest, and a lone "]" stays.
TEST(DeveloperInfo, StripsBracketsWithoutNesting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Alpha[ beta] gamma", "Alpha gamma"},
      {"a[b[c]d]e", "ad]e"},
      {"keep[drop", "keep"},
      {"[x][y]z", "z"},
      {"a]b", "a]b"},
      {"[", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(iStripDeveloperInfo(text), c.out) << c.in;
    // The argument is left empty after the call.
    EXPECT_TRUE(text.empty());
  }
}

TEST(DOError, CarriesTheServersTextAndCode) {
  try {
    // The message is the given text with no "(n)" prefix, and the second argument becomes the help
    // context.
    throw EDOError("server says no", 2);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "server says no");
    EXPECT_EQ(e.HelpContext(), 2);
  }
}

} // namespace
} // namespace zv
