#pragma once
// Whether one object holds another through a graph of containers (layers of a symbol, parts of a
// colour ramp), so that an add that would make a container hold itself can be refused. Walked
// without recursion, so a deep chain cannot exhaust the stack, and with a visited set, since
// parts may be shared.
#include <unordered_set>
#include <vector>

#include "platform/com/ComPtr.h"

// children(node, out) appends the objects node holds directly (nothing for a non-container).
template <class Children>
bool HoldsObject(IUnknown* root, IUnknown* target, Children children) {
  ComPtr<IUnknown> want = ComPtr<IUnknown>::QueryFrom(target);
  std::vector<ComPtr<IUnknown>> todo{ComPtr<IUnknown>::QueryFrom(root)};
  std::unordered_set<IUnknown*> seen;
  while (!todo.empty()) {
    ComPtr<IUnknown> node = std::move(todo.back());
    todo.pop_back();
    if (!node) continue;
    if (node.Get() == want.Get()) return true;
    if (!seen.insert(node.Get()).second) continue;
    std::vector<ComPtr<IUnknown>> held;
    children(node.Get(), held);
    for (auto& h : held) todo.push_back(ComPtr<IUnknown>::QueryFrom(h));
  }
  return false;
}
