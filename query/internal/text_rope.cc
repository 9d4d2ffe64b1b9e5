/*
 * Stores pieces as nodes in one growing vector, where a node's id is its index, and flattens a
 * chosen node into a string by a depth-first walk.
 */
#include "query/internal/text_rope.h"

#include <utility>

namespace query::internal {

int32_t TTextRope::Leaf(std::string text) {
  FNodes.push_back({Piece{std::move(text), -1}});
  return static_cast<int32_t>(FNodes.size() - 1);
}

int32_t TTextRope::Node(std::vector<Piece> pieces) {
  FNodes.push_back(std::move(pieces));
  return static_cast<int32_t>(FNodes.size() - 1);
}

bool TTextRope::IsLeaf(int32_t id, const std::string& text) const {
  const auto& n = FNodes[id];
  return n.size() == 1 && n[0].Child < 0 && n[0].Lit == text;
}

std::string TTextRope::Text(int32_t id) const {
  std::string out;
  // Explicit stack: a left-deep chain of groups is as deep as the query is long.
  std::vector<std::pair<int32_t, size_t>> stack{{id, 0}};
  while (!stack.empty()) {
    // Both names refer into the stack's top entry, which emplace_back may move, so piece is
    // advanced before a child is pushed.
    auto& [node, piece] = stack.back();
    const auto& pieces = FNodes[node];
    if (piece == pieces.size()) {
      stack.pop_back();
      continue;
    }
    const Piece& p = pieces[piece++];
    out += p.Lit;
    if (p.Child >= 0) stack.emplace_back(p.Child, 0);
  }
  return out;
}

}  // namespace query::internal
