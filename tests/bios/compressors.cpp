#include "tests/bios/compressors.h"

#include <algorithm>
#include <deque>
#include <queue>
#include <tuple>

namespace gba::test {
namespace {

void Append32(std::vector<u8>& out, u32 value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}

// ---------------------------------------------------------------- Huffman

struct TreeNode {
  u32 weight = 0;
  int symbol = -1;  // leaves only
  int child[2] = {-1, -1};
  bool IsLeaf() const { return symbol >= 0; }
};

struct Code {
  u32 bits = 0;
  u32 length = 0;
};

std::vector<u32> Symbols(const std::vector<u8>& data, u32 width) {
  std::vector<u32> symbols;
  for (u8 byte : data) {
    if (width == 8) {
      symbols.push_back(byte);
    } else {
      symbols.push_back(byte & 0xF);
      symbols.push_back(byte >> 4);
    }
  }
  return symbols;
}

// Classic Huffman construction; returns the root index.
int BuildTree(const std::vector<u32>& symbols, std::vector<TreeNode>& nodes) {
  std::vector<u32> weights(256, 0);
  for (u32 s : symbols) ++weights[s];
  // A tree needs two leaves; give a lone symbol a neighbour.
  if (std::count_if(weights.begin(), weights.end(), [](u32 w) { return w != 0; }) == 1) {
    ++weights[symbols[0] ^ 1];
  }
  using Entry = std::tuple<u32, int>;  // weight, node index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (int s = 0; s < 256; ++s) {
    if (weights[s] == 0) continue;
    nodes.push_back({weights[s], s, {-1, -1}});
    queue.emplace(weights[s], static_cast<int>(nodes.size()) - 1);
  }
  while (queue.size() > 1) {
    const auto [w0, n0] = queue.top();
    queue.pop();
    const auto [w1, n1] = queue.top();
    queue.pop();
    nodes.push_back({w0 + w1, -1, {n0, n1}});
    queue.emplace(w0 + w1, static_cast<int>(nodes.size()) - 1);
  }
  return std::get<1>(queue.top());
}

void AssignCodes(const std::vector<TreeNode>& nodes, int index, Code code, std::vector<Code>& codes) {
  const TreeNode& node = nodes[index];
  if (node.IsLeaf()) {
    codes[node.symbol] = code;
    return;
  }
  for (u32 bit = 0; bit < 2; ++bit) {
    AssignCodes(nodes, node.child[bit], {(code.bits << 1) | bit, code.length + 1}, codes);
  }
}

// The tree table: size byte, root node, then one pair of children per
// internal node, laid out breadth first. Returns empty if an offset does not
// fit 6 bits.
std::vector<u8> TreeTable(const std::vector<TreeNode>& nodes, int root) {
  std::vector<u8> table(2, 0);
  std::deque<std::pair<int, std::size_t>> pending = {{root, 1}};  // node, table position
  while (!pending.empty()) {
    const auto [index, position] = pending.front();
    pending.pop_front();
    const TreeNode& node = nodes[index];
    const std::size_t pair = table.size();
    table.resize(pair + 2, 0);
    const std::size_t offset = (pair - (position & ~std::size_t{1}) - 2) / 2;
    if (offset > 0x3F) return {};
    u8 value = static_cast<u8>(offset);
    for (u32 bit = 0; bit < 2; ++bit) {
      const TreeNode& child = nodes[node.child[bit]];
      if (child.IsLeaf()) {
        value |= bit == 0 ? 0x80 : 0x40;
        table[pair + bit] = static_cast<u8>(child.symbol);
      } else {
        pending.emplace_back(node.child[bit], pair + bit);
      }
    }
    table[position] = value;
  }
  // The bit stream is read as aligned words, so the table fills whole words.
  if (table.size() % 4 != 0) table.resize(table.size() + 2, 0);
  table[0] = static_cast<u8>(table.size() / 2 - 1);
  return table;
}

}  // namespace

std::vector<u8> Header(u8 type, u32 size) {
  std::vector<u8> out;
  Append32(out, (size << 8) | type);
  return out;
}

std::vector<u8> CompressLz77(const std::vector<u8>& data) {
  std::vector<u8> out = Header(kTypeLz77, static_cast<u32>(data.size()));
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t flagIndex = out.size();
    out.push_back(0);
    for (int bit = 7; bit >= 0 && pos < data.size(); --bit) {
      std::size_t bestLength = 0, bestDistance = 0;
      for (std::size_t distance = 1; distance <= std::min<std::size_t>(pos, 0x1000); ++distance) {
        std::size_t length = 0;
        while (length < 18 && pos + length < data.size() && data[pos + length] == data[pos + length - distance]) {
          ++length;
        }
        if (length > bestLength) bestLength = length, bestDistance = distance;
      }
      if (bestLength >= 3) {
        out[flagIndex] |= static_cast<u8>(1 << bit);
        const std::size_t d = bestDistance - 1;
        out.push_back(static_cast<u8>(((bestLength - 3) << 4) | (d >> 8)));
        out.push_back(static_cast<u8>(d & 0xFF));
        pos += bestLength;
      } else {
        out.push_back(data[pos++]);
      }
    }
  }
  return out;
}

std::vector<u8> CompressRunLength(const std::vector<u8>& data) {
  std::vector<u8> out = Header(kTypeRunLength, static_cast<u32>(data.size()));
  std::vector<u8> literals;
  auto flush = [&] {
    if (literals.empty()) return;
    out.push_back(static_cast<u8>(literals.size() - 1));
    out.insert(out.end(), literals.begin(), literals.end());
    literals.clear();
  };
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t run = 1;
    while (run < 130 && pos + run < data.size() && data[pos + run] == data[pos]) ++run;
    if (run >= 3) {
      flush();
      out.push_back(static_cast<u8>(0x80 | (run - 3)));
      out.push_back(data[pos]);
      pos += run;
    } else {
      literals.push_back(data[pos++]);
      if (literals.size() == 128) flush();
    }
  }
  flush();
  return out;
}

std::vector<u8> CompressHuffman(const std::vector<u8>& data, u32 symbolWidth) {
  const std::vector<u32> symbols = Symbols(data, symbolWidth);
  std::vector<TreeNode> nodes;
  const int root = BuildTree(symbols, nodes);
  std::vector<Code> codes(256);
  AssignCodes(nodes, root, {}, codes);
  const std::vector<u8> table = TreeTable(nodes, root);
  if (table.empty()) return {};

  // The decoder fills whole words: pad the symbols to a word boundary.
  const std::size_t perWord = 32 / symbolWidth;
  const std::size_t words = (data.size() + 3) / 4;
  std::vector<u32> padded = symbols;
  padded.resize(words * perWord, symbols.empty() ? 0 : symbols[0]);

  std::vector<u8> out = Header(static_cast<u8>(kTypeHuffman | symbolWidth), static_cast<u32>(data.size()));
  out.insert(out.end(), table.begin(), table.end());
  u32 word = 0, used = 0;
  for (u32 s : padded) {
    const Code code = codes[s];
    for (u32 i = code.length; i-- > 0;) {
      word |= ((code.bits >> i) & 1) << (31 - used);
      if (++used == 32) {
        Append32(out, word);
        word = 0;
        used = 0;
      }
    }
  }
  if (used != 0) Append32(out, word);
  return out;
}

std::vector<u8> FilterDiff8(const std::vector<u8>& data) {
  std::vector<u8> out = Header(kTypeDiff8, static_cast<u32>(data.size()));
  u8 previous = 0;
  for (u8 byte : data) {
    out.push_back(static_cast<u8>(byte - previous));
    previous = byte;
  }
  return out;
}

std::vector<u8> FilterDiff16(const std::vector<u8>& data) {
  std::vector<u8> out = Header(kTypeDiff16, static_cast<u32>(data.size()));
  u16 previous = 0;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const u16 value = static_cast<u16>(data[i] | data[i + 1] << 8);
    const u16 delta = static_cast<u16>(value - previous);
    out.push_back(static_cast<u8>(delta));
    out.push_back(static_cast<u8>(delta >> 8));
    previous = value;
  }
  return out;
}

}  // namespace gba::test
