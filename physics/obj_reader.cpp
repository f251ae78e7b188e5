// The OBJ reader: one pass over the file's text, read whole into memory.
#include "obj_reader.h"

#include <windows.h>

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Numbers are read in the C locale whatever the game set: "1.5" is 1.5 in every country.
// Made once; null when the run time cannot make it (then nothing is read).
_locale_t CLocale() {
  static const struct Holder {
    _locale_t locale = _create_locale(LC_ALL, "C");
    ~Holder() {
      if (locale) _free_locale(locale);
    }
  } holder;
  return holder.locale;
}

const float kOrigin[3] = {0, 0, 0};

// What a byte is to the reader, looked up once per byte: data, a blank between tokens, or
// the end of the line's tokens (a line end, a comment or the end of the text).
enum : uint8_t { kData, kBlank, kEnd };
struct ByteClasses {
  uint8_t of[256];
  constexpr ByteClasses() : of() {
    of[uint8_t(' ')] = of[uint8_t('\t')] = kBlank;
    of[uint8_t('\n')] = of[uint8_t('\r')] = of[uint8_t('#')] = of[0] = kEnd;
  }
};
constexpr ByteClasses kClasses;
inline uint8_t ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// The start of the next token of the line (or the line's end), and the end of a token.
inline char* NextToken(char* p) {
  while (ClassOf(*p) == kBlank) ++p;
  return p;
}
inline char* TokenEnd(char* p) {
  while (ClassOf(*p) == kData) ++p;
  return p;
}

// The line's end: its line-end character, or the text's end.
inline char* LineEnd(char* p) {
  while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
  return p;
}

inline bool Finite(const float* v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

void ObjReader::Clear() noexcept {
  std::vector<float>().swap(vertices_);
  std::vector<float>().swap(corners_);
}

bool ObjReader::ReadFile(const char* path) noexcept {
  Clear();
  if (!path || !*path) return false;
  // A file an editor holds open for writing (or a tool for renaming) is read as it stands.
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a regular file has a size worth trusting: a console, a pipe or a device would
  // block the game or say nothing true about what follows. The text and its NUL must be
  // one block of this process's memory.
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      uint64_t(size.QuadPart) >= uint64_t(SIZE_MAX)) {
    CloseHandle(file);
    return false;
  }
  const size_t expected = size_t(size.QuadPart);
  char* text = new (std::nothrow) char[expected + 1];
  size_t total = 0;
  bool read = text != nullptr;
  while (read && total < expected) {
    DWORD got = 0;
    DWORD ask = DWORD(expected - total < (1u << 24) ? expected - total : (1u << 24));
    if (!::ReadFile(file, text + total, ask, &got, nullptr)) read = false;
    else if (got == 0) break;  // shorter than it was a moment ago: what is there counts
    total += got;
  }
  CloseHandle(file);
  bool ok = read && Parse(text, total);
  delete[] text;
  return ok;
}

bool ObjReader::Parse(char* text, size_t size) noexcept {
  Clear();
  text[size] = '\0';
  bool ok = false;
  try {
    ok = Scan(text) && Build();
  } catch (...) {  // memory ran out
    ok = false;
  }
  std::vector<const char*>().swap(numbers_);
  std::vector<int32_t>().swap(cornerIndices_);
  std::vector<float>().swap(vertices_);
  if (!ok) Clear();
  return ok;
}

// One pass over the lines: the number tokens of every vertex, ended in place, and the
// vertex index of every triangle corner (the origin's is -1).
bool ObjReader::Scan(char* text) {
  char* p = text;
  if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF)
    p += 3;
  for (;;) {
    p = NextToken(p);
    if (*p == '\0') return true;
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    char* keyword = p;
    p = TokenEnd(p);
    const bool vertex = p - keyword == 1 && *keyword == 'v';
    const bool face = p - keyword == 1 && *keyword == 'f';

    if (vertex) {
      const char* xyz[3] = {nullptr, nullptr, nullptr};  // missing numbers are 0
      bool lineEnded = false;
      for (int k = 0; k < 3 && !lineEnded; ++k) {
        p = NextToken(p);
        if (ClassOf(*p) == kEnd) break;
        xyz[k] = p;
        p = TokenEnd(p);
        // The run time's atof measures the whole string first: each number is ended in
        // place, and what the NUL covers says where the line goes on.
        const char end = *p;
        *p = '\0';
        if (end == '#') p = LineEnd(p + 1);
        else if (end != '\0') ++p;
        lineEnded = end != ' ' && end != '\t';
      }
      numbers_.insert(numbers_.end(), xyz, xyz + 3);
      if (lineEnded) continue;
    } else if (face) {
      const size_t vertexCount = numbers_.size() / 3;
      int32_t triangle[3];  // the first corner, the previous one, the new one
      size_t cornerCount = 0;
      for (;;) {
        p = NextToken(p);
        if (ClassOf(*p) == kEnd) break;
        // The index is the integer the token starts with, as atoi reads it.
        const char* q = p;
        p = TokenEnd(p);
        while (*q == '\v' || *q == '\f') ++q;
        const bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        uint64_t n = 0;
        for (; *q >= '0' && *q <= '9'; ++q)
          if (n <= vertexCount) n = n * 10 + uint64_t(*q - '0');
        int32_t corner = -1;
        if (n >= 1 && n <= vertexCount)
          corner = int32_t(negative ? vertexCount - size_t(n) : size_t(n) - 1);
        if (cornerCount < 2) {
          triangle[cornerCount] = corner;
        } else {
          triangle[2] = corner;
          cornerIndices_.insert(cornerIndices_.end(), triangle, triangle + 3);
          triangle[1] = corner;
        }
        ++cornerCount;
      }
    }
    p = LineEnd(p);
  }
}

// The vertices' numbers, then the corners. Every corner of a face of three or more is
// used; one that is not finite would make Bullet's tree over the whole mesh useless.
bool ObjReader::Build() {
  _locale_t locale = CLocale();
  if (!locale) return false;
  vertices_.resize(numbers_.size());
  for (size_t i = 0; i < numbers_.size(); ++i)
    vertices_[i] = numbers_[i] ? float(_atof_l(numbers_[i], locale)) : 0.0f;
  if (cornerIndices_.size() > corners_.max_size() / 3) return false;
  corners_.resize(3 * cornerIndices_.size());
  float* out = corners_.data();
  for (int32_t index : cornerIndices_) {
    const float* v = index < 0 ? kOrigin : &vertices_[3 * size_t(index)];
    if (!Finite(v)) return false;
    std::memcpy(out, v, 3 * sizeof(float));
    out += 3;
  }
  return true;
}
