// Qt's own texts (the file panel's columns and filters, the context menus of
// text fields, the standard buttons) in Korean, like the rest of the window:
// the application speaks Korean whatever the desktop's language is.
#pragma once

namespace Translations {

// Loads Qt's Korean translation once for the process; a missing one
// (qt6-translations-l10n not installed) leaves Qt's English texts.
void install();

}  // namespace Translations
