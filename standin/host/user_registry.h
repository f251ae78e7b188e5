// A value under HKEY_CURRENT_USER set for one test and put back as it was afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScopedUserValue {
 public:
  ScopedUserValue(std::string key, std::string name);
  ~ScopedUserValue();
  ScopedUserValue(const ScopedUserValue&) = delete;
  ScopedUserValue& operator=(const ScopedUserValue&) = delete;

  void SetDword(uint32_t value);
  // Any registry type with raw bytes (REG_SZ, REG_BINARY, REG_QWORD...).
  void Set(uint32_t type, const std::vector<uint8_t>& bytes);
  void Remove();

 private:
  std::string key_, name_;
  bool had_ = false;
  uint32_t type_ = 0;
  std::vector<uint8_t> previous_;
};
