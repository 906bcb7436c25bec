// The decoding tables as designed: one binary tree per colour, built from
// the code tables. The fast decoder derives its look-up tables from them,
// and the tests' bit-by-bit reference decoder walks them directly.
#include <cstdint>
#include <unordered_map>

#include "images/t4/t4_codes.h"
#include "images/t4/t4_decoder.h"

namespace tv::t4 {

namespace {

constexpr int kMaxTreeNodes = 307;
constexpr int kMaxCodeBits = 13;
constexpr int kRunLeaf = DecodeTree::kRunLeaf;
constexpr int kEolLeaf = DecodeTree::kEolLeaf;

DecodeTree BuildTree(const T4Code* terminating, const T4Code* makeUp) {
  // Codes by (length, value); the value is the run, or -1 for the EOL.
  std::unordered_map<uint32_t, int> codes;
  auto key = [](uint32_t value, int length) { return (static_cast<uint32_t>(length) << 16) | value; };
  for (int i = 0; i < 64; ++i) codes[key(terminating[i].value, terminating[i].length)] = i;
  for (int i = 0; i < 40; ++i) codes[key(makeUp[i].value, makeUp[i].length)] = 64 * (i + 1);
  codes[key(kEol.value, kEol.length)] = -1;

  DecodeTree tree;
  tree.zero.assign(1, 0);
  tree.one.assign(1, 0);
  // Depth first, 0 before 1, every bit string up to 13 bits.
  struct Walker {
    DecodeTree& tree;
    std::unordered_map<uint32_t, int>& codes;
    decltype(key)& k;
    void Walk(uint32_t prefix, int length, int parent) {
      for (uint32_t bit = 0; bit < 2; ++bit) {
        const uint32_t s = (prefix << 1) | bit;
        const int n = length + 1;
        if (n > kMaxCodeBits) continue;
        if (static_cast<int>(tree.zero.size()) >= kMaxTreeNodes) continue;  // no node
        const int idx = static_cast<int>(tree.zero.size());
        tree.zero.push_back(0);
        tree.one.push_back(0);
        (bit ? tree.one : tree.zero)[parent] = idx;
        auto it = codes.find(k(s, n));
        if (it != codes.end()) {
          if (it->second < 0) {
            tree.zero[idx] = kEolLeaf;
          } else {
            tree.zero[idx] = kRunLeaf;
            tree.one[idx] = it->second;
          }
        } else {
          Walk(s, n, idx);
        }
      }
    }
  } walker{tree, codes, key};
  walker.Walk(0, 0, 0);
  // Node 11 is eleven 0 bits: further 0 bits stay there, a 1 ends the EOL.
  tree.zero[11] = 11;
  return tree;
}

}  // namespace

const DecodeTree& WhiteTree() {
  static const DecodeTree tree = BuildTree(kWhiteTerminating, kWhiteMakeUp);
  return tree;
}

const DecodeTree& BlackTree() {
  static const DecodeTree tree = BuildTree(kBlackTerminating, kBlackMakeUp);
  return tree;
}

}  // namespace tv::t4
