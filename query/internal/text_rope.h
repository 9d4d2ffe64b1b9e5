// TTextRope: the texts the operator-word parser builds, kept as a tree of
// pieces until the end. Every operator change wraps the whole group built so
// far into a new one; copying that group each time made a long query of
// alternating operators quadratic, so groups refer to their operands and the
// text is written once, without recursion, when the parse is done.
// Not thread-safe; one parse owns one rope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace query::internal {

class TTextRope {
 public:
  // A literal followed, when child >= 0, by the text of node child.
  struct Piece {
    std::string Lit;
    int32_t Child = -1;
  };

  int32_t Leaf(std::string text);
  int32_t Node(std::vector<Piece> pieces);
  // True when id is a leaf whose whole text is text.
  bool IsLeaf(int32_t id, const std::string& text) const;
  std::string Text(int32_t id) const;

 private:
  std::vector<std::vector<Piece>> FNodes;
};

}  // namespace query::internal
