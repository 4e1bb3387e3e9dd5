// The locale table against the published list of identifiers, the fallback
// rule, and the argument rule for the format-default flag.
#include "media/locale_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The list as published, transcribed separately from the product's table.
const char kPrimaryListing[] = R"(
0x0001 ar; 0x0002 bg; 0x0003 ca; 0x0004 zh; 0x0005 cs; 0x0006 da; 0x0007 de; 0x0008 el;
0x0009 en; 0x000A es; 0x000B fi; 0x000C fr; 0x000D iw; 0x000E hu; 0x000F is; 0x0010 it;
0x0011 ja; 0x0012 ko; 0x0013 nl; 0x0014 no; 0x0015 pl; 0x0016 pt; 0x0017 rm; 0x0018 ro;
0x0019 ru; 0x001A sr; 0x001B sk; 0x001C sq; 0x001D sv; 0x001E th; 0x001F tr; 0x0020 ur;
0x0021 in; 0x0022 uk; 0x0023 be; 0x0024 sl; 0x0025 et; 0x0026 lv; 0x0027 lt; 0x0029 fa;
0x002A vi; 0x002B hy; 0x002C az; 0x002D eu; 0x002F mk; 0x0031 ts; 0x0032 tn; 0x0034 xh;
0x0035 zu; 0x0036 af; 0x0037 ka; 0x0038 fo; 0x0039 hi; 0x003A mt; 0x003C gd; 0x003D yi;
0x003E ms; 0x003F kk; 0x0040 ky; 0x0041 sw; 0x0043 uz; 0x0044 tt; 0x0046 pa; 0x0047 gu;
0x0049 ta; 0x004A te; 0x004B kn; 0x004E mr; 0x004F sa; 0x0050 mn; 0x0056 gl
)";

// The low ten bits of an identifier are the primary language and the bits above them the
// sublanguage: 0x0C07 is primary 0x007 with sublanguage 3. Every entry here has sublanguage bits,
// so all of them sort after the primary listing. A changed row in the product's table needs the
// same change here.
const char kFullListing[] = R"(
0x0401 ar_SA; 0x0402 bg_BG; 0x0403 ca_ES; 0x0404 zh_TW; 0x0405 cs_CZ; 0x0406 da_DK;
0x0407 de_DE; 0x0408 el_GR; 0x0409 en_US; 0x040A es_ES; 0x040B fi_FI; 0x040C fr_FR;
0x040D iw_IL; 0x040E hu_HU; 0x040F is_IS; 0x0410 it_IT; 0x0411 ja_JP; 0x0412 ko_KR;
0x0413 nl_NL; 0x0414 no_NO; 0x0415 pl_PL; 0x0416 pt_BR; 0x0417 rm_CH; 0x0418 ro_RO;
0x0419 ru_RU; 0x041A hr_HR; 0x041B sk_SK; 0x041C sq_AL; 0x041D sv_SE; 0x041E th_TH;
0x041F tr_TR; 0x0420 ur_PK; 0x0421 in_ID; 0x0422 uk_UA; 0x0423 be_BY; 0x0424 sl_SI;
0x0425 et_EE; 0x0426 lv_LV; 0x0427 lt_LT; 0x0429 fa_IR; 0x042A vi_VN; 0x042B hy_AM;
0x042C az_AZ; 0x042D eu_ES; 0x042F mk_MK; 0x0431 ts; 0x0432 tn_BW; 0x0434 xh; 0x0435 zu;
0x0436 af_ZA; 0x0437 ka_GE; 0x0438 fo_FO; 0x0439 hi_IN; 0x043A mt_MT; 0x043C gd_GB;
0x043D yi; 0x043E ms_MY; 0x043F kk_KZ; 0x0440 ky_KG; 0x0441 sw_KE; 0x0443 uz_UZ; 0x0444 tt;
0x0446 pa_IN; 0x0447 gu_IN; 0x0449 ta_IN; 0x044A te_IN; 0x044B kn_IN; 0x044E mr_IN;
0x044F sa_IN; 0x0450 mn_MN; 0x0456 gl_ES; 0x0801 ar_IQ; 0x0804 zh_CN; 0x0807 de_CH;
0x0809 en_GB; 0x080A es_MX; 0x080C fr_BE; 0x0810 it_CH; 0x0812 ko_KR; 0x0813 nl_BE;
0x0814 no_NO_NY; 0x0816 pt_PT; 0x0818 ro_MD; 0x0819 ru_MD; 0x081A sr_CS; 0x081D sv_FI;
0x082C az_AZ; 0x083C ga_IE; 0x083E ms_BN; 0x0843 uz_UZ; 0x0C01 ar_EG; 0x0C04 zh_HK;
0x0C07 de_AT; 0x0C09 en_AU; 0x0C0A es_ES; 0x0C0C fr_CA; 0x0C1A sr_CS; 0x1001 ar_LY;
0x1004 zh_SG; 0x1007 de_LU; 0x1009 en_CA; 0x100A es_GT; 0x100C fr_CH; 0x1401 ar_DZ;
0x1404 zh_MO; 0x1407 de_LI; 0x1409 en_NZ; 0x140A es_CR; 0x140C fr_LU; 0x1801 ar_MA;
0x1809 en_IE; 0x180A es_PA; 0x180C fr_MC; 0x1C01 ar_TN; 0x1C09 en_ZA; 0x1C0A es_DO;
0x2001 ar_OM; 0x2009 en_JM; 0x200A es_VE; 0x2401 ar_YE; 0x2409 en; 0x240A es_CO;
0x2801 ar_SY; 0x2809 en_BZ; 0x280A es_PE; 0x2C01 ar_JO; 0x2C09 en_TT; 0x2C0A es_AR;
0x3001 ar_LB; 0x3009 en_ZW; 0x300A es_EC; 0x3401 ar_KW; 0x3409 en_PH; 0x340A es_CL;
0x3801 ar_AE; 0x380A es_UY; 0x3C01 ar_BH; 0x3C0A es_PY; 0x4001 ar_QA; 0x400A es_BO;
0x440A es_SV; 0x480A es_HN; 0x4C0A es_NI; 0x500A es_PR
)";

// One entry of the listings above, holding its own copy of the text so that it stays valid after
// parsing.
struct ExpectedRow {
  unsigned id;
  std::string text;
};

// Reads pairs of blank-separated words, so line breaks in the listing do not matter, but the blank
// between identifier and text does. From "0x0001 ar;" come the words "0x0001" and "ar;", giving
// the row {1, "ar"}.
std::vector<ExpectedRow> parseListing(const char* listing) {
  std::vector<ExpectedRow> rows;
  std::istringstream in(listing);
  std::string id, text;
  while (in >> id >> text) {
    // The semicolon sticks to the text, since extraction splits only at white space. The last
    // entry of a listing has none, hence the test before removing it.
    if (!text.empty() && text.back() == ';') text.pop_back();
    rows.push_back({static_cast<unsigned>(std::strtoul(id.c_str(), nullptr, 16)), text});
  }
  return rows;
}

// Copies the table into a vector so that the tests can use its size and range loops; localeRows
// returns the first row and reports the count through its argument.
std::vector<LocaleRow> productRows() {
  size_t count = 0;
  const LocaleRow* rows = localeRows(count);
  return std::vector<LocaleRow>(rows, rows + count);
}

// Rows are compared by index, so order matters as well as content: 71 primary rows, then 144 full
// ones, 215 in all. The separate counts also show when a listing was parsed incompletely, before
// any row is compared.
TEST(LocaleTable, EqualsThePublishedListRowByRow) {
  std::vector<ExpectedRow> expected = parseListing(kPrimaryListing);
  ASSERT_EQ(expected.size(), 71u);
  std::vector<ExpectedRow> full = parseListing(kFullListing);
  ASSERT_EQ(full.size(), 144u);
  expected.insert(expected.end(), full.begin(), full.end());

  std::vector<LocaleRow> rows = productRows();
  // An assertion and not an expectation, because the loop indexes both lists by the same number
  // and would read past the end of the shorter one.
  ASSERT_EQ(rows.size(), 215u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(unsigned{rows[i].langId}, expected[i].id);  // a copy: the rows are packed
    EXPECT_EQ(std::string(rows[i].text), expected[i].text);
  }
}

TEST(LocaleTable, SortedWithoutDuplicatesAndWellFormed) {
  std::vector<LocaleRow> rows = productRows();
  // Accepts a language alone, a language with a country, and a third part only after a country:
  // "de", "de_CH", "no_NO_NY". The last form is the longest, at 8 characters, which is the bound
  // checked below.
  const std::regex form("[a-z]{2}(_[A-Z]{2}(_[A-Z]{2})?)?");
  size_t primary = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // Strictly less, so one comparison rules out both wrong order and duplicates.
    if (i > 0) EXPECT_LT(unsigned{rows[i - 1].langId}, unsigned{rows[i].langId});
    if (rows[i].langId < 0x400) {
      ++primary;
      // The count of primary rows equals i + 1 only if every row before this one was primary too.
      // A primary row after a full one would make the count fall behind the index.
      EXPECT_EQ(primary, i + 1) << "primary rows come first";
      EXPECT_EQ(std::string(rows[i].text).size(), 2u);
    }
    EXPECT_LE(std::string(rows[i].text).size(), 8u);
    EXPECT_TRUE(std::regex_match(rows[i].text, form)) << rows[i].text;
  }
  EXPECT_EQ(primary, 71u);
}

// Covers the first and last rows as well, where a search is most easily off by one. A missed
// country row would show through the fallback: 0x0407 would give "de" instead of "de_DE".
TEST(LocaleTable, EveryRowIsFoundByItsIdentifier) {
  for (const LocaleRow& row : productRows()) EXPECT_STREQ(localeTextFor(row.langId), row.text) << std::hex << row.langId;
}

// The `why` text becomes the trace message, so a failing row names the rule it stands for.
struct LookupCase {
  unsigned id;
  const char* text;
  const char* why;
};

// The lookup has three steps: the row of the exact identifier, then the row of its low ten bits,
// then "en". 0x1C07 has no row, and 0x1C07 & 0x3FF is 0x007, so it gives "de"; 0x0481 leaves
// 0x081, which has no row either, so it ends at "en". Rows that share a text, such as 0x040A and
// 0x0C0A, are separate entries and are found without the fallback.
const LookupCase kLookups[] = {
    {0x0807, "de_CH", "German (Switzerland)"},
    {0x0C07, "de_AT", "German (Austria)"},
    {0x040A, "es_ES", "Spanish, traditional sort"},
    {0x0C0A, "es_ES", "Spanish, modern sort"},
    {0x081A, "sr_CS", "Serbian (Latin) shares its text"},
    {0x0C1A, "sr_CS", "Serbian (Cyrillic) shares its text"},
    {0x082C, "az_AZ", "Azeri (Cyrillic) shares its text"},
    {0x0843, "uz_UZ", "Uzbek (Cyrillic) shares its text"},
    {0x0812, "ko_KR", "Korean (Johab) shares its text"},
    {0x0814, "no_NO_NY", "Norwegian (Nynorsk), three parts"},
    {0x2409, "en", "English (Caribbean) has no country"},
    {0x0431, "ts", "full identifier with language only"},
    {0x043D, "yi", "full identifier with language only"},
    {0x040D, "iw_IL", "Hebrew keeps the old code"},
    {0x0421, "in_ID", "Indonesian keeps the old code"},
    {0x4009, "en", "English (India) has no row: primary language"},
    {0x0C09, "en_AU", "English (Australia) has its row"},
    {0x1C07, "de", "unlisted German variant: primary language"},
    {0x0009, "en", "primary identifier itself"},
    {0x8807, "de", "bits above the sublanguage range are ignored by the fallback"},
    {0x0481, "en", "Maori: primary language not listed"},
    {0x0428, "en", "primary 0x28 not listed"},
    {0x0028, "en", "primary 0x28 not listed"},
    {0x0000, "en", "neutral identifier"},
    {0xFFFF, "en", "no row, primary 0x3FF not listed"},
};

TEST(LocaleTable, LookupAndFallback) {
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.why);
    EXPECT_STREQ(localeTextFor(static_cast<uint16_t>(c.id)), c.text) << std::hex << c.id;
  }
}

// An argument list with the expected flag; `why` is the trace message for a failing row.
struct FlagCase {
  ArgumentList arguments;
  bool flag;
  const char* why;
};

TEST(LocaleTable, FormatAsDefaultFlag) {
  // The flag starts as true, and each argument beginning exactly with the option name and its
  // equals sign sets it anew, to true only when the rest is exactly "true". The last such argument
  // therefore decides: "=false" followed by "=true" gives true. Without the equals sign the
  // argument is ignored, whereas an empty value after it counts as not true. The scan begins at
  // element 0, so a list without a program name works too.
  const FlagCase cases[] = {
      {{}, true, "empty list"},
      {{L"setup.exe", L"-q"}, true, "no such argument"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=true"}, true, "true"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=false"}, false, "false"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault="}, false, "empty value"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=TRUE"}, false, "value compared exactly"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=true "}, false, "trailing blank"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault"}, true, "no equals sign: not the option"},
      {{L"setup.exe", L"-dsun.locale.formatasdefault=false"}, true, "prefix compared exactly"},
      {{L"setup.exe", L"x-Dsun.locale.formatasdefault=false"}, true, "must start the argument"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=false", L"-Dsun.locale.formatasdefault=true"}, true,
       "last one true"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=true", L"-Dsun.locale.formatasdefault=no"}, false,
       "last one not true"},
      {{L"-Dsun.locale.formatasdefault=false"}, false, "element 0 counts"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(formatAsDefault(c.arguments), c.flag);
  }
}

}  // namespace
