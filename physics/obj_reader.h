// The Wavefront OBJ reader behind "Load OBJ": the triangles of a file's "v" and "f" lines,
// in file order, each face fanned from its first corner.
//
// What it reads: lines end at LF, CR or CRLF, and the text at the first NUL; tokens are
// separated by blanks and tabs; a '#' ends the line; a UTF-8 byte-order mark at the start
// is skipped; every other byte is data. "v x y z ..." makes a vertex of its first three
// numbers (missing ones 0, further ones ignored); "f a b c ..." makes the triangles
// (a, b, c), (a, c, d), ... Numbers read as the C run time's atof in the C locale. A
// corner's index is the integer its token starts with ("7/2/5" is 7): n > 0 names the
// n-th vertex read so far, -n the n-th last; any other index is the origin. Every other
// line is ignored.
//
// What it refuses (the empty answer): anything but a regular disk file, a triangle corner
// that is not finite, and memory that cannot be had (for the text or for what is read from
// it). It never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ObjReader {
 public:
  // Reads the file at `path` (handed to the system as it is). False, with no triangle,
  // when the file is refused; a file without faces gives true and no triangle.
  bool ReadFile(const char* path) noexcept;
  // Reads `size` bytes of text, which it changes (numbers are ended in place); text[size]
  // must exist (the reader writes a NUL there). Same answers as ReadFile.
  bool Parse(char* text, size_t size) noexcept;

  // Nine floats per triangle: x, y, z of its three corners.
  const std::vector<float>& corners() const { return corners_; }
  size_t triangleCount() const { return corners_.size() / 9; }
  // Gives the memory back.
  void Clear() noexcept;

 private:
  bool Scan(char* text);
  bool Build();

  std::vector<const char*> numbers_;     // x, y, z tokens of every vertex (null: none)
  std::vector<int32_t> cornerIndices_;  // three vertex indices a triangle, -1 the origin
  std::vector<float> vertices_;
  std::vector<float> corners_;
};
