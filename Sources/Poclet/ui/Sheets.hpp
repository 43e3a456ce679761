// The sheets the main window presents for Works::sheet: one window-modal
// dialog per sheet value, made here so the window needs to know no sheet.
#pragma once

#include "model/Works.hpp"

class QDialog;
class QWidget;

namespace Sheets {

// A new dialog for `sheet`, parented to `window` and not yet shown. Its
// object name is the sheet's id ("preview", "pack", "protectedPack"). It ends
// with done() like any dialog; the presenter then clears Works::sheet.
QDialog* make(const WorkSheet& sheet, QWidget* window);

}  // namespace Sheets
