// Showing files selected in the file manager: one
// org.freedesktop.FileManager1.ShowItems call on the session bus, which
// Nautilus serves (and the bus starts it for). The call is sent without
// waiting for its reply, so the interface never waits on the file manager.
#pragma once

#include <QList>
#include <QUrl>

namespace Reveal {

// Selects the items (file URLs, in order) in a file-manager window.
void showItems(const QList<QUrl>& urls);

}  // namespace Reveal
