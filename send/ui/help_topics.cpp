/*
 * Keeps one process-wide help handler in a function-local static, which is replaced by assignment
 * and called for each topic request.
 */
#include "send/ui/help_topics.h"

namespace tv {

namespace {
THelpHandler& Handler() {
  static THelpHandler handler;
  return handler;
}
}  // namespace

void SetHelpHandler(THelpHandler handler) { Handler() = std::move(handler); }

bool ShowHelp(int topic, QWidget* parent) {
  if (!Handler()) return false;
  Handler()(topic, parent);
  return true;
}

}  // namespace tv
