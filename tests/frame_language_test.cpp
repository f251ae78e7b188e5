// The language of the description's texts: the host's version word picks the settings
// key, whose "tbver" value picks French when it is a 4-byte REG_DWORD with 1036 in its
// high 16 bits; everything else is English.
#include <windows.h>

#include "checked_call.h"
#include "frame/loading.h"
#include "frame_test_object.h"
#include "standin_gtest.h"
#include "user_registry.h"

namespace {

const char kHalvex[] = "Software\\Torvane\\Halvex\\General";
const char kQuorlith[] = "Software\\Torvane\\Quorlith\\General";
const char kPemberlow[] = "Software\\Torvane\\Pemberlow\\General";

// The low n bytes of v, lowest first, as Windows stores a DWORD. 1036 << 16 is 0x040C0000 and
// gives 00 00 0C 04; with n = 2 the part holding 1036 is cut off. n may be at most 8, the width of
// v.
std::vector<uint8_t> Bytes(uint64_t v, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
  return b;
}

struct LanguageCase {
  const char* what;
  // False passes a null services pointer to Initialize, and then the value in the registry must
  // not count.
  bool services;
  uint32_t version;
  const char* key;  // where a value is written; null: none
  uint32_t type;
  std::vector<uint8_t> value;
  const char* language;
};

// There is no SetUp here: each test calls Initialize itself, because the language is chosen during
// that call.
class Language : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host = new StandinRuntime();
    module = LinkedFrameModule().release();
  }
  static void TearDownTestSuite() {
    delete host;
    delete module;
  }
  // Asks for the five fields and returns a copy of one, index 0 to 4. The 300-byte buffers leave
  // room for the longest field, 255 characters and a NUL.
  static std::string Field(int index) {
    char fields[5][300] = {};
    module->Call("GetObjInfos", {Word(host->services()), 0, Word(fields[0]), Word(fields[1]),
                                 Word(fields[2]), Word(fields[3]), Word(fields[4])});
    return fields[index];
  }
  static StandinRuntime* host;
  static StandinModule* module;
};
StandinRuntime* Language::host = nullptr;
StandinModule* Language::module = nullptr;

TEST_F(Language, VersionBitsAndTbverValuesChooseTheLanguage) {
  // The language number sits in the high 16 bits. The first case sets low bits as well (french |
  // 7) to show that they are ignored.
  const uint32_t french = 1036u << 16, english = 1033u << 16;
  const LanguageCase cases[] = {
      {"French", true, 0x0300, kHalvex, REG_DWORD, Bytes(french | 7, 4), "FR"},
      {"English", true, 0x0300, kHalvex, REG_DWORD, Bytes(english, 4), "EN"},
      {"no value", true, 0x0300, nullptr, 0, {}, "EN"},
      {"no services", false, 0x0300, kHalvex, REG_DWORD, Bytes(french, 4), "EN"},
      {"a text value", true, 0x0300, kHalvex, REG_SZ, {'1', '0', '3', '6', 0}, "EN"},
      {"4 bytes of binary", true, 0x0300, kHalvex, REG_BINARY, Bytes(french, 4), "EN"},
      {"a 64-bit value", true, 0x0300, kHalvex, REG_QWORD, Bytes(french, 8), "EN"},
      {"a short DWORD", true, 0x0300, kHalvex, REG_DWORD, Bytes(french, 2), "EN"},
      {"Quorlith edition", true, 0x4300, kQuorlith, REG_DWORD, Bytes(french, 4), "FR"},
      {"Quorlith does not read Halvex", true, 0x4300, kHalvex, REG_DWORD, Bytes(french, 4), "EN"},
      {"both bits: Pemberlow", true, 0xC300, kPemberlow, REG_DWORD, Bytes(french, 4), "FR"},
      {"both bits do not read Quorlith", true, 0xC300, kQuorlith, REG_DWORD, Bytes(french, 4), "EN"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The three values are removed before every case, so neither the machine's own settings nor
    // the previous case can decide the result.
    ScopedUserValue halvex(kHalvex, "tbver"), quorlith(kQuorlith, "tbver"),
        pemberlow(kPemberlow, "tbver");
    halvex.Remove();
    quorlith.Remove();
    pemberlow.Remove();
    if (c.key) {
      // Compares addresses, not text, which works because the table uses the three arrays
      // themselves. Any other non-null key would land on Pemberlow, so a new key needs its own
      // branch.
      ScopedUserValue* target = c.key == kHalvex ? &halvex : c.key == kQuorlith ? &quorlith : &pemberlow;
      target->Set(c.type, c.value);
    }
    // Set before Initialize, which picks the settings key from this word.
    host->hostVersion = c.version;
    module->Call("Initialize", {c.services ? Word(host->services()) : 0u, 0});
    EXPECT_STREQ(Frame::languageCode, c.language);
    // Name is {"EN", "FR"}; Comment has only "en", found as keys are.
    bool fr = std::string(c.language) == "FR";
    EXPECT_EQ(Field(0), fr ? "Sonde" : "Probe");
    EXPECT_EQ(Field(3), fr ? "" : "comment");
    EXPECT_EQ(Field(2), "c") << "a plain string is the same in both";
  }
  // The host is shared by the suite, so the usual version is put back for the tests that follow.
  host->hostVersion = 0x0300;
}

TEST_F(Language, ObjInfosWritesAtMost255CharactersAndANul) {
  module->Call("Initialize", {Word(host->services()), 0});
  char fields[5][300];
  // A filler other than NUL makes untouched bytes recognizable.
  std::memset(fields, 0xEE, sizeof fields);
  module->Call("GetObjInfos", {Word(host->services()), 0, Word(fields[0]), Word(fields[1]),
                               Word(fields[2]), Word(fields[3]), Word(fields[4])});
  EXPECT_EQ(std::string(fields[1]), std::string(255, 'A')) << "the author has 300";
  // Letters fill 0 to 254 and the NUL takes 255, so 256 is the first byte that must keep its
  // filler. The buffer is longer than the limit, so a small overrun would show here.
  for (int i = 256; i < 300; ++i) EXPECT_EQ(uint8_t(fields[1][i]), 0xEE) << i;
  EXPECT_STREQ(fields[4], "none");
  // The word and its NUL use bytes 0 to 4. The rest must stay as it was, so the field is not
  // padded with zeros.
  for (int i = 5; i < 300; ++i) EXPECT_EQ(uint8_t(fields[4][i]), 0xEE) << i;
  // Null buffers are passed over.
  module->Call("GetObjInfos", {Word(host->services()), 0, 0, 0, 0, 0, 0});
}

}  // namespace
