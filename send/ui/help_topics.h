// Help topics for the dialogs of the send layer. The help browser belongs to
// the application shell; it hands its opener to this hook at start, and a
// dialog's "&Help" button asks for its topic number through it.
#pragma once

#include <functional>

class QWidget;

namespace tv {

using THelpHandler = std::function<void(int topic, QWidget* parent)>;

// The application's help browser (an empty handler: help shows nothing).
void SetHelpHandler(THelpHandler handler);
// Opens a help topic through the handler; false when none is set.
bool ShowHelp(int topic, QWidget* parent);

}  // namespace tv
