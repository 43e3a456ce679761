// The clipboard with file URLs, the way file managers paste files: written
// as text/uri-list and as x-special/gnome-copied-files ("copy", then one URI
// per line); read from either, file URLs only.
#pragma once

#include <QList>
#include <QUrl>

namespace Clipboard {

// Replaces the clipboard's contents with these file URLs.
void writeFiles(const QList<QUrl>& urls);

// The file URLs on the clipboard, in order; empty when there are none.
QList<QUrl> files();

}  // namespace Clipboard
