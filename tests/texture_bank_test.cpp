// Kolvane: the conversion of its version 1 record, the host's renumbering of its bank
// images, its list at run time (loads, unloads, setters, lookups) and stored records that
// do not hold what they count.
#include <windows.h>

#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks.h"
#include "texture_support.h"

namespace {

using namespace kolvane_ace;

// --- the stored record, without a host frame ------------------------------------------

class KolvaneRecord : public ::testing::Test {
 protected:
  // A failed load ends the test here through ASSERT_TRUE, so no test body calls into a module that
  // is not there.
  void SetUp() override {
    module = std::make_unique<StandinModule>(app.Install("Kolvane.hxo"));
    ASSERT_TRUE(module->loaded());
  }
  // UpdateEditStructure's block, as bytes; empty when it gives 0.
  std::vector<uint8_t> Convert(const std::vector<uint8_t>& old) {
    // The export gives a 32-bit memory handle, not a pointer, so it is widened to HGLOBAL and
    // locked before its bytes can be read. The caller owns the block and frees it below.
    uint32_t block = module->Call("UpdateEditStructure", {0, Word(old.data())});
    if (!block) return {};
    auto* bytes = static_cast<const uint8_t*>(GlobalLock(HGLOBAL(uintptr_t(block))));
    // The record's first word is its own size. The copy goes by that word and not by GlobalSize,
    // which may be rounded up and would add bytes that the comparisons do not expect.
    uint32_t size;
    std::memcpy(&size, bytes, 4);
    EXPECT_LE(size, GlobalSize(HGLOBAL(uintptr_t(block))));
    std::vector<uint8_t> out(bytes, bytes + size);
    GlobalUnlock(HGLOBAL(uintptr_t(block)));
    GlobalFree(HGLOBAL(uintptr_t(block)));
    return out;
  }
  // Declared before module, so it is destroyed after it: the folder outlives the module loaded
  // from it.
  AppFolder app;
  std::unique_ptr<StandinModule> module;
};

// These writers go through memcpy, so the offset needs no alignment. They do not grow the vector:
// the whole value must fit in the bytes it already has.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void PutText(std::vector<uint8_t>& b, size_t at, const char* text, size_t n) {
  std::memcpy(&b[at], text, n);
}

// A head of 24 bytes with the host's own header words set, so their copy shows.
std::vector<uint8_t> Head(uint32_t size, uint32_t version, uint32_t count) {
  std::vector<uint8_t> b(size, 0);
  // All six words are written to a buffer of at least 24 bytes, which is then cut back. Head(20,
  // 1, 5) gives 20 bytes whose first word says 20 and whose count, at offset 20, is cut off.
  if (size < 24) b.resize(24);
  Put32(b, 0, size);
  Put32(b, 4, 0xA1A2A3A4);
  Put32(b, 8, version);
  Put32(b, 12, 0xB1B2B3B4);
  Put32(b, 16, 0xC1C2C3C4);
  Put32(b, 20, count);
  b.resize(size < 24 ? size : b.size());
  return b;
}

// One version 1 entry takes 28 bytes: the handle at 0, a 16-byte name at 2, the four settings at
// 18 to 21 and six more bytes at 22 to 27. nameBytes is separate from the text because a name may
// hold a NUL or fill its field; it must not exceed 16.
struct V1Entry {
  uint16_t handle;
  const char* name;
  size_t nameBytes;  // bytes of name written, NUL and what follows included
  uint8_t minFilter, magFilter, wrapS, wrapT;
};

// The size word follows from the entries, but count is stored as given, so a record can claim more
// or fewer entries than it holds.
std::vector<uint8_t> V1Record(const std::vector<V1Entry>& entries, uint32_t count) {
  std::vector<uint8_t> b = Head(uint32_t(24 + 28 * entries.size()), 1, count);
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t at = 24 + 28 * i;
    Put16(b, at, entries[i].handle);
    PutText(b, at + 2, entries[i].name, entries[i].nameBytes);
    b[at + 18] = entries[i].minFilter;
    b[at + 19] = entries[i].magFilter;
    b[at + 20] = entries[i].wrapS;
    b[at + 21] = entries[i].wrapT;
    // The expected records hold zeros wherever no value is set, so one of these bytes carried over
    // would show in the comparison.
    for (size_t k = 22; k < 28; ++k) b[at + k] = 0xEE;  // not read
  }
  return b;
}

TEST_F(KolvaneRecord, VersionOneConvertsByteForByte) {
  // A 16-character name fills its field without a terminator; bytes after a NUL are not
  // part of the name.
  std::vector<uint8_t> old = V1Record({{0x1234, "wall", 5, 1, 0, 1, 0},
                                       {0x0005, "ABCDEFGHIJKLMNOP", 16, 0, 2, 0, 7},
                                       {0xFFFF, "x\0leftover", 11, 9, 8, 7, 6}},
                                      3);
  // Version 2 entries take 44 bytes, so the three start at 24, 68 and 112 and the record is 156
  // bytes long. Head writes the same host words as in the old record, which makes their copying
  // part of the comparison.
  std::vector<uint8_t> want = Head(24 + 44 * 3, 2, 3);
  Put16(want, 24, 0x1234);
  PutText(want, 26, "wall", 4);
  // The name field is now 32 bytes, which moves the settings to 34, 35, 37 and 38. Byte 36 stays
  // 0, since version 1 has no value for it.
  want[24 + 34] = 1, want[24 + 35] = 0, want[24 + 37] = 1, want[24 + 38] = 0;
  Put16(want, 68, 0x0005);
  // Offsets 70 to 85 hold the 16 characters. Byte 86 is 0, so in the wider field the name has the
  // terminator it lacked.
  PutText(want, 70, "ABCDEFGHIJKLMNOP", 16);
  want[68 + 34] = 0, want[68 + 35] = 2, want[68 + 37] = 0, want[68 + 38] = 7;
  Put16(want, 112, 0xFFFF);
  // Only "x" is expected: the text after the NUL must be dropped and the rest of the field must be
  // zero.
  PutText(want, 114, "x", 1);
  // The settings are carried over as they are, 9, 8, 7 and 6 included, and not reduced to 0 or 1.
  want[112 + 34] = 9, want[112 + 35] = 8, want[112 + 37] = 7, want[112 + 38] = 6;
  EXPECT_EQ(Convert(old), want);
}

TEST_F(KolvaneRecord, ConversionOfRecordsWithoutEntriesOrWithFewerThanCounted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> old;
    std::vector<uint8_t> want;  // empty: nothing to convert
  };
  std::vector<uint8_t> oneEntry = V1Record({{7, "one", 4, 1, 1, 1, 1}}, 1);
  std::vector<uint8_t> oneEntryV2 = Head(68, 2, 1);
  Put16(oneEntryV2, 24, 7);
  PutText(oneEntryV2, 26, "one", 3);
  // Offsets 58, 59, 61 and 62 are 24 + 34, 35, 37 and 38; byte 60 is left at 0.
  oneEntryV2[58] = oneEntryV2[59] = oneEntryV2[61] = oneEntryV2[62] = 1;
  std::vector<uint8_t> overCounted = oneEntry;
  // Only the count changes. The size word still says 52, and (52 - 24) / 28 = 1 entry is held, so
  // the result must equal that of the honest record.
  Put32(overCounted, 20, 1000);
  std::vector<uint8_t> hugeCount = oneEntry;
  // In 32 bits 44 * 0xFFFFFFFF wraps to 0xFFFFFFD4. The new size has to come from the one entry
  // held, 24 + 44 = 68, and not from this product.
  Put32(hugeCount, 20, 0xFFFFFFFF);
  // The 20-byte record still gives a full 24-byte head: its words up to offset 16 are copied and
  // its count becomes 0. For version 2 and later the export must give 0, which Convert turns into
  // an empty vector.
  const Case cases[] = {
      {"no entries", Head(24, 1, 0), Head(24, 2, 0)},
      {"count beyond the record", overCounted, oneEntryV2},
      {"count that overflows 44 n", hugeCount, oneEntryV2},
      {"record shorter than its head", Head(20, 1, 5), Head(24, 2, 0)},
      {"version 2 already", Head(24, 2, 0), {}},
      {"later version", Head(24, 3, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.old), c.want);
  }
}

// The host's enumerate and undo routines, recording what they are given.
struct EnumCall {
  char routine;  // 'e' or 'u'
  size_t offset;  // of the handle in the record
  int32_t zero, value1, value2;
};
// The two routines are plain functions with no context argument of their own, so what they record
// and how they behave is kept in globals, which Run sets before each call.
std::vector<EnumCall> gEnumCalls;
const uint8_t* gRecordBase = nullptr;
// Number of the Enumerate call to refuse, counted from 0; -1 matches no call, so none is refused.
int gRefuseAt = -1;
int gEnumerated = 0;

int32_t HX_CALL Enumerate(uint16_t* handle, int32_t zero, int32_t v1, int32_t v2) {
  // Recorded before the refusal is decided, so a refused call is in the list too. The handle is
  // noted as its distance from the record's start, which tells the entry it belongs to.
  gEnumCalls.push_back({'e', size_t(reinterpret_cast<uint8_t*>(handle) - gRecordBase), zero, v1, v2});
  // A refusal leaves the handle as it was. 77 is a value the tests can recognise when EnumElts
  // passes it back.
  if (gEnumerated++ == gRefuseAt) return 77;
  *handle = uint16_t(*handle + 100);  // the host renumbers
  return 0;
}
int32_t HX_CALL Undo(uint16_t* handle, int32_t zero, int32_t v1, int32_t v2) {
  gEnumCalls.push_back({'u', size_t(reinterpret_cast<uint8_t*>(handle) - gRecordBase), zero, v1, v2});
  *handle = uint16_t(*handle - 100);
  return 0;
}

class KolvaneEnumElts : public KolvaneRecord {
 protected:
  // The record is changed in place. The last two words are arbitrary values that EnumElts must
  // hand on to both routines.
  int32_t Run(std::vector<uint8_t>& record, int refuseAt) {
    gEnumCalls.clear();
    gRecordBase = record.data();
    gRefuseAt = refuseAt;
    gEnumerated = 0;
    return int32_t(module->Call("EnumElts", {0, Word(record.data()), Word(&Enumerate),
                                             Word(&Undo), 0x1111, 0x2222}));
  }
  static uint16_t HandleAt(const std::vector<uint8_t>& r, size_t i) {
    uint16_t h;
    std::memcpy(&h, &r[24 + 44 * i], 2);
    return h;
  }
};

TEST_F(KolvaneEnumElts, ARefusalAtEntryTwoUndoesEntriesOneThenZero) {
  // The leading :: picks the record builder from texture_support.h; inside this fixture the bare
  // name means the base class KolvaneRecord.
  std::vector<uint8_t> record = ::KolvaneRecord(
      {BankEntry(1, "a"), BankEntry(2, "b"), BankEntry(3, "c"), BankEntry(4, "d")});
  EXPECT_EQ(Run(record, 2), 77);
  // Three enumerations, the refused one included, and two undos. The check is fatal because the
  // loop below indexes five calls.
  ASSERT_EQ(gEnumCalls.size(), 5u);
  const char routines[] = {'e', 'e', 'e', 'u', 'u'};
  const size_t entries[] = {0, 1, 2, 1, 0};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gEnumCalls[i].routine, routines[i]);
    EXPECT_EQ(gEnumCalls[i].offset, 24 + 44 * entries[i]);
    EXPECT_EQ(gEnumCalls[i].zero, 0);
    EXPECT_EQ(gEnumCalls[i].value1, 0x1111);
    EXPECT_EQ(gEnumCalls[i].value2, 0x2222);
  }
  // Entries 0 and 1 went up by 100 and back down, entry 2 was refused unchanged and entry 3 was
  // not reached, so the handles are 1 to 4 again. An undo of entry 2 would have left 3 - 100,
  // wrapped round.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(HandleAt(record, i), i + 1) << "entry " << i;
}

TEST_F(KolvaneEnumElts, EveryHeldEntryIsEnumeratedOnce) {
  std::vector<uint8_t> record = ::KolvaneRecord({BankEntry(1, "a"), BankEntry(2, "b")});
  EXPECT_EQ(Run(record, -1), 0);
  EXPECT_EQ(gEnumCalls.size(), 2u);
  EXPECT_EQ(HandleAt(record, 0), 101);
  EXPECT_EQ(HandleAt(record, 1), 102);

  // A count beyond the record reaches only the entries it holds.
  Put32(record, 20, 50);
  // The size word still says 24 + 2 * 44 = 112, which limits the walk to two entries. Run has
  // emptied the list, so the 2 below counts this pass alone.
  EXPECT_EQ(Run(record, -1), 0);
  EXPECT_EQ(gEnumCalls.size(), 2u);
}

// --- the list at run time -----------------------------------------------------------------

class Kolvane : public RenderWindowTest {
 protected:
  void SetUp() override {
    HxStandinReset();
    RenderWindowTest::SetUp();
    module = &Load("Kolvane.hxo");
  }
  void TearDown() override {
    RenderWindowTest::TearDown();
    HxStandinReset();
  }
  StandinInstance* Create(const std::vector<TextureEntry>& entries) {
    return CreateKolvane(*host, *module, ::KolvaneRecord(entries));
  }
  // This and Text ask the instance in k, so a test must set k before it calls them.
  int32_t Expr(int32_t n, std::vector<HostParam> params = {}) {
    return host->Expression(k, n, std::move(params)).value;
  }
  std::string Text(int32_t n, std::vector<HostParam> params = {}) {
    AceResult r = host->Expression(k, n, std::move(params));
    EXPECT_TRUE(r.IsText());
    return r.AsText();
  }
  StandinModule* module = nullptr;
  StandinInstance* k = nullptr;
};

// Four entries over three bank images; the fourth names an image the bank lacks.
class KolvaneList : public Kolvane {
 protected:
  void SetUp() override {
    Kolvane::SetUp();
    PutBankImage(*host, 1, PlainImage(4, 2, 0x112233));
    PutBankImage(*host, 2, PlainImage(2, 2, 0x445566));
    PutBankImage(*host, 3, PlainImage(8, 1, 0x778899));
    // The three images differ in size, so a width and height tell which one was used. Entry 3
    // repeats the name of entry 0, so that name lookups have two candidates.
    k = Create({BankEntry(1, "grass"), BankEntry(2, "stone"), BankEntry(3, "sky"),
                BankEntry(9, "grass")});
  }
};

TEST_F(KolvaneList, AScriptOfLoadsAndUnloadsKeepsCountsEventsAndLookups) {
  Open();
  struct Step {
    const char* what;
    int32_t action;  // -1: none
    int32_t index;   // or
    const char* name;
    // After the step:
    uint32_t loadedMask;  // bit i: entry i is loaded
    int events;           // "On texture loaded" so far
    int32_t loadedIndex;
    const char* loadedName;
  };
  // The rows build on each other and cannot be reordered. "load all" starts from 0b0001, so it
  // loads entries 1, 2 and 3: three more events, 3 to 6, with entry 3 as the last loaded.
  // Unloading leaves the last loaded index and name alone.
  const Step script[] = {
      {"before any load", -1, 0, nullptr, 0b0000, 0, 0, "grass"},
      {"load 1", kLoadByIndex, 1, nullptr, 0b0010, 1, 1, "stone"},
      {"load 1 again", kLoadByIndex, 1, nullptr, 0b0010, 1, 1, "stone"},
      {"load the first of two named grass", kLoadByName, 0, "grass", 0b0011, 2, 0, "grass"},
      // Without its image, but loaded all the same.
      {"load an entry whose image is missing", kLoadByIndex, 3, nullptr, 0b1011, 3, 3, "grass"},
      {"load an index past the list", kLoadByIndex, 4, nullptr, 0b1011, 3, 3, "grass"},
      {"load a negative index", kLoadByIndex, -1, nullptr, 0b1011, 3, 3, "grass"},
      {"load a name not in the list", kLoadByName, 0, "Grass", 0b1011, 3, 3, "grass"},
      {"unload the last loaded", kUnloadByIndex, 3, nullptr, 0b0011, 3, 3, "grass"},
      {"unload by name", kUnloadByName, 0, "stone", 0b0001, 3, 3, "grass"},
      {"unload what is not loaded", kUnloadByIndex, 1, nullptr, 0b0001, 3, 3, "grass"},
      {"load all", kLoadAll, 0, nullptr, 0b1111, 6, 3, "grass"},
      {"unload all", kUnloadAll, 0, nullptr, 0b0000, 6, 3, "grass"},
  };
  // The game's event sees the entry just loaded.
  std::vector<int32_t> seen;
  // Reads the index while the event runs, which shows that it is already updated by then and not
  // only after the action returns.
  host->OnEvent(k, kOnLoaded, [&] { seen.push_back(Expr(kLoadedIndex)); });
  for (const Step& s : script) {
    SCOPED_TRACE(s.what);
    // param1 carries either the text's address or the index; a row with a name ignores its index.
    if (s.action >= 0) host->Action(k, s.action, {}, s.name ? TextParam(s.name) : s.index);
    uint32_t count = 0;
    for (int32_t i = 0; i < 4; ++i) {
      bool loaded = (s.loadedMask >> i) & 1;
      count += loaded;
      EXPECT_EQ(host->Condition(k, kIsLoadedByIndex, {}, i), loaded ? 1 : 0) << "entry " << i;
      EXPECT_EQ(Expr(kHandleFromIndex, {HostParam::Int(i)}) != 0, loaded) << "entry " << i;
    }
    EXPECT_EQ(Expr(kLoadedTextures), int32_t(count));
    EXPECT_EQ(host->CountEvents(k, kOnLoaded), s.events);
    EXPECT_EQ(Expr(kLoadedIndex), s.loadedIndex);
    EXPECT_EQ(Text(kLoadedName), s.loadedName);
    // After entry 3 is unloaded the last loaded index is still 3, but its handle is 0, and both
    // expressions must agree on that.
    EXPECT_EQ(Expr(kLoadedHandle), Expr(kHandleFromIndex, {HostParam::Int(s.loadedIndex)}));
    // Bit 0 decides, because entry 0 is the first of the two named "grass".
    EXPECT_EQ(host->Condition(k, kIsLoadedByName, {}, TextParam("grass")), s.loadedMask & 1 ? 1 : 0);
  }
  // One entry for each event: 1, 0 and 3 from the single loads, then 1, 2 and 3 from "load all",
  // which passes over entry 0 as already loaded.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 3, 1, 2, 3}));
  EXPECT_EQ(Expr(kTextures), 4);
}

TEST_F(KolvaneList, LookupsByNameHandleAndIndex) {
  Open();
  host->Action(k, kLoadByIndex, {}, 1);
  int32_t stone = Expr(kHandleFromIndex, {HostParam::Int(1)});
  // Fatal, because 0 is also the handle of entries that are not loaded and would make the lookups
  // below meaningless.
  ASSERT_NE(stone, 0);
  EXPECT_TRUE(glIsTexture(GLuint(stone)));

  EXPECT_EQ(Expr(kHandleFromName, {HostParam::Text("stone")}), stone);
  EXPECT_EQ(Expr(kHandleFromName, {HostParam::Text("sky")}), 0) << "not loaded";
  EXPECT_EQ(Expr(kHandleFromName, {HostParam::Text("nothing")}), 0);
  EXPECT_EQ(Expr(kIndexFromName, {HostParam::Text("grass")}), 0) << "the first of two";
  EXPECT_EQ(Expr(kIndexFromName, {HostParam::Text("nothing")}), -1);
  EXPECT_EQ(Expr(kIndexFromHandle, {HostParam::Int(stone)}), 1);
  EXPECT_EQ(Expr(kIndexFromHandle, {HostParam::Int(stone + 1000)}), -1);
  EXPECT_EQ(Text(kNameFromHandle, {HostParam::Int(stone)}), "stone");
  EXPECT_EQ(Text(kNameFromHandle, {HostParam::Int(stone + 1000)}), "");
  // Handle 0 finds the first entry that is not loaded.
  host->Action(k, kLoadByIndex, {}, 0);
  // Entries 0 and 1 are loaded by now, so entry 2 is the first with handle 0.
  EXPECT_EQ(Expr(kIndexFromHandle, {HostParam::Int(0)}), 2);
  EXPECT_EQ(Text(kNameFromHandle, {HostParam::Int(0)}), "sky");
  EXPECT_EQ(Text(kNameFromIndex, {HostParam::Int(3)}), "grass");
  // One below the list, the first index past its four entries, and one so large that multiplying
  // it by the entry size would overflow 32 bits.
  for (int32_t bad : {-1, 4, 0x7FFFFFFF}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Expr(kHandleFromIndex, {HostParam::Int(bad)}), 0);
    EXPECT_EQ(Text(kNameFromIndex, {HostParam::Int(bad)}), "");
    EXPECT_EQ(Expr(kWidthFromIndex, {HostParam::Int(bad)}), 0);
    EXPECT_EQ(Expr(kHeightFromIndex, {HostParam::Int(bad)}), 0);
    EXPECT_EQ(host->Condition(k, kIsLoadedByIndex, {}, bad), 0);
  }
  EXPECT_EQ(host->Condition(k, kIsLoadedByName, {}, TextParam("nothing")), 0);
  EXPECT_EQ(host->Condition(k, kIsLoadedByName, {}, 0), 0) << "no name";
  EXPECT_EQ(host->Condition(k, kOnLoaded), 1);
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{}) << "conditions take param1";
}

TEST_F(KolvaneList, ImageSizesComeFromTheBankLoadedOrNot) {
  // No window: sizes need no texture.
  const struct {
    int32_t index;
    const char* name;
    int32_t width, height;
  } cases[] = {{0, "grass", 4, 2}, {1, "stone", 2, 2}, {2, "sky", 8, 1}, {3, nullptr, 0, 0}};
  // Entry 3 has no name in the table because a lookup of "grass" would find entry 0 and give 4 x 2
  // instead of 0 x 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Expr(kWidthFromIndex, {HostParam::Int(c.index)}), c.width);
    EXPECT_EQ(Expr(kHeightFromIndex, {HostParam::Int(c.index)}), c.height);
    if (c.name) {
      EXPECT_EQ(Expr(kWidthFromName, {HostParam::Text(c.name)}), c.width);
      EXPECT_EQ(Expr(kHeightFromName, {HostParam::Text(c.name)}), c.height);
    }
  }
  EXPECT_EQ(Expr(kWidthFromName, {HostParam::Text("nothing")}), 0);
  EXPECT_EQ(Expr(kHeightFromName, {HostParam::Text("nothing")}), 0);
  EXPECT_EQ(ReadLockCounts().bankLocks, 0) << "each lookup unlocks its bank image";
  // Without a context nothing loads, and no name is made up.
  host->Action(k, kLoadAll);
  EXPECT_EQ(Expr(kLoadedTextures), 0);
  EXPECT_EQ(host->CountEvents(k, kOnLoaded), 0);
  EXPECT_EQ(Expr(kHandleFromIndex, {HostParam::Int(0)}), 0);
}

TEST_F(KolvaneList, DestroyDeletesEveryLoadedTexture) {
  Open();
  host->Action(k, kLoadAll);
  std::vector<GLuint> names;
  // The names are read while the instance exists, since it cannot be asked after its destruction.
  // glIsTexture is then checked first, so that a false result afterwards means the texture was
  // deleted.
  for (int32_t i = 0; i < 3; ++i) names.push_back(GLuint(Expr(kHandleFromIndex, {HostParam::Int(i)})));
  for (GLuint n : names) ASSERT_TRUE(glIsTexture(n));
  host->DestroyInstance(k);
  for (GLuint n : names) EXPECT_FALSE(glIsTexture(n)) << n;
}

// Each setter by index, by name and for all entries: applied at once to a loaded texture
// and kept for its next load.
struct SetterCase {
  const char* what;
  int32_t byIndex, byName, all;  // action numbers
  uint32_t parameter;            // GL parameter
  int32_t on, off;               // its values
};
class KolvaneSetter : public Kolvane, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(KolvaneSetter, AppliesAtOnceAndKeepsTheSettingForTheNextLoad) {
  const SetterCase& c = GetParam();
  Open();
  PutBankImage(*host, 1, AsymmetricImage(false));
  // Both entries use image 1 but have their own textures and settings, so a setter that reaches
  // the wrong entry shows.
  k = Create({BankEntry(1, "a"), BankEntry(1, "b")});
  // Asks for the handle on each call, because a reload may give the entry a different texture
  // name.
  auto value = [&](int32_t index) {
    return TextureParameter(uint32_t(Expr(kHandleFromIndex, {HostParam::Int(index)})), c.parameter);
  };
  auto reload = [&] {
    host->Action(k, kUnloadAll);
    host->Action(k, kLoadAll);
  };
  host->Action(k, kLoadAll);
  ASSERT_EQ(value(0), c.off);

  host->Action(k, c.byIndex, {}, 0, 1);
  EXPECT_EQ(value(0), c.on);
  EXPECT_EQ(value(1), c.off);
  host->Action(k, c.byName, {}, TextParam("b"), 1);
  EXPECT_EQ(value(1), c.on);
  reload();
  EXPECT_EQ(value(0), c.on);
  EXPECT_EQ(value(1), c.on);
  // The setters for all entries take the value in param1; those by index or name take it in
  // param2, after the entry.
  host->Action(k, c.all, {}, 0);
  EXPECT_EQ(value(0), c.off);
  EXPECT_EQ(value(1), c.off);

  // Any non-zero value is "on", now and after a reload (256 included).
  for (int32_t v : {256, -1, 2}) {
    SCOPED_TRACE(v);
    // Back to "off" first, so that the "on" checked next can only come from this value.
    host->Action(k, c.all, {}, 0);
    host->Action(k, c.byIndex, {}, 0, v);
    EXPECT_EQ(value(0), c.on);
    reload();
    EXPECT_EQ(value(0), c.on);
  }
  // Set while not loaded: the next load uses it.
  host->Action(k, kUnloadAll);
  host->Action(k, c.all, {}, 0);
  host->Action(k, kLoadAll);
  EXPECT_EQ(value(0), c.off);
  // Names and indices that name nothing do nothing.
  host->Action(k, c.byIndex, {}, 2, 1);
  host->Action(k, c.byName, {}, TextParam("c"), 1);
  host->Action(k, c.byName, {}, 0, 1);
  // The three calls above asked for "on", so "off" here shows that none of them reached an entry.
  EXPECT_EQ(value(0), c.off);
  EXPECT_EQ(value(1), c.off);
}

const SetterCase kSetters[] = {
    {"MinifyingFilter", kSetMinByIndex, kSetMinByName, kSetMinAll, GL_TEXTURE_MIN_FILTER,
     GL_LINEAR, GL_NEAREST},
    {"MagnificationFilter", kSetMagByIndex, kSetMagByName, kSetMagAll, GL_TEXTURE_MAG_FILTER,
     GL_LINEAR, GL_NEAREST},
    {"HorizontalRepeat", kSetWrapSByIndex, kSetWrapSByName, kSetWrapSAll, GL_TEXTURE_WRAP_S,
     GL_REPEAT, GL_CLAMP},
    {"VerticalRepeat", kSetWrapTByIndex, kSetWrapTByName, kSetWrapTAll, GL_TEXTURE_WRAP_T,
     GL_REPEAT, GL_CLAMP},
};
// The row's text becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Kolvane, KolvaneSetter, ::testing::ValuesIn(kSetters),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Kolvane, MinifyingFilterOfAMipmappedTextureIsPlainUntilItsReload) {
  Open();
  PutBankImage(*host, 1, AsymmetricImage(false));
  k = Create({BankEntry(1, "a", 0, 0, 1)});
  host->Action(k, kLoadByIndex, {}, 0);
  auto minFilter = [&] {
    return TextureParameter(uint32_t(Expr(kHandleFromIndex, {HostParam::Int(0)})),
                            GL_TEXTURE_MIN_FILTER);
  };
  // With mipmaps, loading turns setting 0 into a filter that also uses the smaller levels.
  EXPECT_EQ(minFilter(), GL_NEAREST_MIPMAP_LINEAR);
  host->Action(k, kSetMinByIndex, {}, 0, 1);
  // The setter applies plain GL_LINEAR, which samples only the base level. The mipmapped form of
  // the new setting comes with the reload below.
  EXPECT_EQ(minFilter(), GL_LINEAR);
  host->Action(k, kUnloadByIndex, {}, 0);
  host->Action(k, kLoadByIndex, {}, 0);
  EXPECT_EQ(minFilter(), GL_LINEAR_MIPMAP_LINEAR);
}

// Stored records that do not hold what they count, or no record at all.
TEST_F(Kolvane, RecordsAreReadOnlyAsFarAsTheyReach) {
  std::string full(32, 'n');  // a name without NUL within its 32 bytes
  std::vector<uint8_t> twoEntries = ::KolvaneRecord({BankEntry(1, full), BankEntry(2, "b")});
  std::vector<uint8_t> overCounted = twoEntries;
  Put32(overCounted, 20, 0x7FFFFFFF);
  std::vector<uint8_t> shortRecord = twoEntries;
  // One byte less than the whole 112. The vector keeps its length; only the size word says that
  // the second entry is incomplete, and such an entry is not counted.
  Put32(shortRecord, 0, 24 + 44 + 43);  // the second entry is cut
  std::vector<uint8_t> headless(twoEntries.begin(), twoEntries.begin() + 20);
  // 20 bytes end just before the count at offset 20, so there is no count to read and the list
  // must be empty.
  Put32(headless, 0, 20);
  const struct {
    const char* what;
    const std::vector<uint8_t>* record;
    int32_t textures;
  } cases[] = {
      {"whole", &twoEntries, 2},
      {"count beyond the record", &overCounted, 2},
      {"last entry cut", &shortRecord, 1},
      {"head only", &headless, 0},
      {"no record", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    k = c.record ? CreateKolvane(*host, *module, *c.record)
                 : host->CreateInstance(*module, nullptr, 0);
    EXPECT_EQ(Expr(kTextures), c.textures);
    if (c.textures > 0) {
      EXPECT_EQ(Text(kNameFromIndex, {HostParam::Int(0)}), full);
    }
    // The count is also the first index past the list, so this checks the upper bound in each
    // case, the empty list included.
    EXPECT_EQ(Text(kNameFromIndex, {HostParam::Int(c.textures)}), "");
    EXPECT_EQ(Expr(kIndexFromName, {HostParam::Text(full)}), c.textures > 0 ? 0 : -1);
    EXPECT_EQ(Expr(kLoadedHandle), 0);
    // Before any load the last loaded index is 0, so the name is that of entry 0, or empty when
    // there is no entry.
    EXPECT_EQ(Text(kLoadedName), c.textures > 0 ? full : "");
    // No window is open here, and for two cases the list is empty. Nothing is checked afterwards:
    // the calls only have to return.
    host->Action(k, kLoadAll);
    host->Action(k, kSetMinAll, {}, 1);
    host->DestroyInstance(k);
  }
}

}  // namespace
