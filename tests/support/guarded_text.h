// A text whose final NUL is the last byte before an inaccessible page, so that a reader
// that touches anything beyond the text faults at once.
#pragma once

#include <cstddef>
#include <string>

class GuardedText {
 public:
  explicit GuardedText(const std::string& text);
  ~GuardedText();
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  char* data() { return text_; }

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
  char* text_ = nullptr;
};
