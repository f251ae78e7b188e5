// The OBJ reader: one pass over the file's text, read whole into memory.
#include "obj_reader.h"

#include <windows.h>

#include <locale.h>
#include <stdlib.h>

#include <cmath>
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

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// What ends the line's tokens: a line end, a comment or the end of the text.
inline bool EndsLine(char c) { return c == '\n' || c == '\r' || c == '#' || c == '\0'; }
inline bool EndsToken(char c) { return IsBlank(c) || EndsLine(c); }

// The start of the next token of the line, or its end.
inline char* NextToken(char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}
inline char* TokenEnd(char* p) {
  while (!EndsToken(*p)) ++p;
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
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a regular file has a size worth trusting: a console, a pipe or a device would
  // block the game or say nothing true about what follows.
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      uint64_t(size.QuadPart) > kMaxFileBytes) {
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
    ok = ParseText(text);
  } catch (...) {  // memory ran out
    ok = false;
  }
  std::vector<float>().swap(vertices_);
  if (!ok) Clear();
  return ok;
}

bool ObjReader::ParseText(char* text) {
  _locale_t locale = CLocale();
  if (!locale) return false;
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
      float xyz[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        p = NextToken(p);
        if (EndsLine(*p)) break;
        char* number = p;
        p = TokenEnd(p);
        // The run time's atof measures the whole string first: end the token for it.
        const char saved = *p;
        *p = '\0';
        xyz[k] = float(_atof_l(number, locale));
        *p = saved;
      }
      vertices_.insert(vertices_.end(), xyz, xyz + 3);
    } else if (face) {
      const size_t vertexCount = vertices_.size() / 3;
      const float* first = nullptr;
      const float* previous = nullptr;
      size_t cornerCount = 0;
      for (;;) {
        p = NextToken(p);
        if (EndsLine(*p)) break;
        // The index is the integer the token starts with, as atoi reads it.
        const char* q = p;
        p = TokenEnd(p);
        while (*q == '\v' || *q == '\f') ++q;
        const bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        uint64_t n = 0;
        for (; *q >= '0' && *q <= '9'; ++q)
          if (n <= vertexCount) n = n * 10 + uint64_t(*q - '0');
        const float* corner = kOrigin;
        if (n >= 1 && n <= vertexCount)
          corner = &vertices_[3 * (negative ? vertexCount - size_t(n) : size_t(n) - 1)];

        if (cornerCount == 0) {
          first = corner;
        } else if (cornerCount >= 2) {
          // One corner that is not finite makes Bullet's tree over the whole mesh useless.
          if (triangleCount() >= kMaxTriangles || !Finite(first) || !Finite(previous) ||
              !Finite(corner))
            return false;
          corners_.insert(corners_.end(), first, first + 3);
          corners_.insert(corners_.end(), previous, previous + 3);
          corners_.insert(corners_.end(), corner, corner + 3);
        }
        previous = corner;
        ++cornerCount;
      }
    }
    while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
  }
}
