// The Extension's handlers, bound to their ACEs whenever a description is built: every
// row of the ACE table whose handler the Extension declares (physics/res/aces.tbl; the
// generated BindHandlers checks each signature against its row at compile time).
#include <vector>

#include "extension.h"
#include "frame/extension_link.h"
#include "quorvel_aces.h"

namespace {

struct ListBinder {
  std::vector<HandlerBinding> bindings;
  template <quorvel_ace::Kind kind, int number, auto handler>
  void Bind() {
    if constexpr (kind == quorvel_ace::Kind::Action)
      bindings.push_back(BindAction<handler>(number));
    else if constexpr (kind == quorvel_ace::Kind::Condition)
      bindings.push_back(BindCondition<handler>(number));
    else
      bindings.push_back(BindExpression<handler>(number));
  }
};

}  // namespace

HandlerList ExtensionHandlers() {
  static const std::vector<HandlerBinding> list = [] {
    ListBinder binder;
    quorvel_ace::BindHandlers<Extension>(binder);
    return binder.bindings;
  }();
  return HandlerList{list.data(), list.size()};
}
