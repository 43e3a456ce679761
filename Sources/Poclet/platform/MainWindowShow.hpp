// Bringing up the main window from the model, which cannot see the window:
// the window registers how it is shown, and until it does, a request does
// nothing. Tests register a counter.
#pragma once

#include <functional>

namespace MainWindowShow {

// Replaces the handler (an empty function removes it). Main thread.
void set(std::function<void()> handler);

// Shows, raises and activates the main window through the handler.
void show();

}  // namespace MainWindowShow
