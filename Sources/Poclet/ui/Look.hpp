// The application's finish over Qt's Fusion style (what Qt draws with on a
// desktop that names no Qt style): room around button and field text, which
// Fusion cuts to a few pixels, a password bullet sized to the text rather
// than a CJK font's full-width circle, and the stressed buttons filled
// flat with the accent so their white text stays legible. Another style the
// desktop chose is left as it is.
#pragma once

namespace Look {

// Installs the finish on the running application; call once after the
// QApplication exists.
void install();

}  // namespace Look
