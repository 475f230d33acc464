// The fast translator tier: guest flags computed inline and only where they
// are read, plain memory reached inline through the CPU's memory map, blocks
// that check the cycle deadline once at their entry, and calls between
// translated functions of one code image linked natively.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "codegen/code_buffer.h"
#include "codegen/code_profile.h"
#include "codegen/function_record.h"
#include "codegen/guest_code.h"

namespace velmora::codegen {

// Native call links between the functions of one code image: each function's
// linked entry by key (start | thumb), and the call fields to patch once all
// functions are in place. A call whose target has no function stays a plain
// leave to the dispatcher.
class LinkTable {
 public:
  // Keys of every function that will be in the image, so that translation
  // knows which calls can be linked.
  explicit LinkTable(std::vector<std::uint32_t> keys);
  bool HasFunction(std::uint32_t key) const;
  // A function's entry for calls (it pushes its own frame) and its first
  // block, where tail jumps arrive in the jumping function's frame.
  void AddEntries(std::uint32_t key, std::uint32_t call, std::uint32_t tail) { entries_[key] = {call, tail}; }
  void AddCall(std::uint32_t field, std::uint32_t key) { calls_.push_back({field, key, false}); }
  void AddTailJump(std::uint32_t field, std::uint32_t key) { calls_.push_back({field, key, true}); }
  // Patches every call and jump field (each key passed HasFunction, so its
  // function is in the image).
  void Resolve(x64::CodeBuffer& code) const;

 private:
  struct Site {
    std::uint32_t field;
    std::uint32_t key;
    bool tail;
  };
  struct Entries {
    std::uint32_t call;
    std::uint32_t tail;
  };
  std::vector<std::uint32_t> keys_;  // sorted
  std::unordered_map<std::uint32_t, Entries> entries_;
  std::vector<Site> calls_;
};

// Appends one function's code in the fast tier's form; with a profile, its
// bytes are added to the profile's histogram.
void TranslateFunctionFast(x64::CodeBuffer& out, const GuestCode& code, const FunctionRecord& record, LinkTable& links,
                           CodeProfile* profile = nullptr);

}  // namespace velmora::codegen
