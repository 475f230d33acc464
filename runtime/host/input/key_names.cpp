#include "runtime/host/input/key_names.h"

#include <cstdio>
#include <string_view>

namespace gba {
namespace {

struct NamedKey {
  int virtualKey;
  std::string_view name;
};

// Keys whose names never come from the system.
constexpr NamedKey kNamedKeys[] = {
    {8, "Backspace"},   {9, "Tab"},        {13, "Enter"},        {16, "LShift"},      {160, "LShift"},
    {161, "RShift"},    {17, "LCtrl"},     {162, "LCtrl"},       {163, "RCtrl"},      {18, "LAlt"},
    {164, "LAlt"},      {165, "RAlt"},     {27, "Esc"},          {32, "Space"},       {33, "PageUp"},
    {34, "PageDown"},   {35, "End"},       {36, "Home"},         {37, "Left Arrow"},  {38, "Up Arrow"},
    {39, "Right Arrow"}, {40, "Down Arrow"}, {45, "Insert"},     {46, "Delete"},
};

constexpr int kVkF1 = 112;
constexpr int kVkF24 = 135;
constexpr int kVk0 = '0', kVk9 = '9';
constexpr int kVkA = 'A', kVkZ = 'Z';

}  // namespace

std::string KeyName(int virtualKey) {
  if (virtualKey <= 0) return "---";
  for (const NamedKey& key : kNamedKeys) {
    if (key.virtualKey == virtualKey) return std::string(key.name);
  }
  if (virtualKey >= kVkF1 && virtualKey <= kVkF24) return "F" + std::to_string(virtualKey - kVkF1 + 1);
  if ((virtualKey >= kVk0 && virtualKey <= kVk9) || (virtualKey >= kVkA && virtualKey <= kVkZ)) {
    return std::string(1, static_cast<char>(virtualKey));
  }
  std::string name = SystemKeyName(virtualKey);
  if (!name.empty()) return name;
  char fallback[16];
  std::snprintf(fallback, sizeof fallback, "VK_0x%02X", static_cast<unsigned>(virtualKey));
  return fallback;
}

}  // namespace gba
