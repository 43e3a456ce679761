// The open panels with which the window and the menus let the user pick the
// files for an action: files and folders together for packing and renaming,
// archives only for unpacking and for the archive list. Each runs modally on
// the main thread and answers the chosen file URLs in the panel's order.
#pragma once

#include "model/Works.hpp"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

namespace UTType {

// The archive types the panels allow, recomputed on each use from the
// formats the core extracts, in ascending order of their extensions
// ("*.7z", "*.alz", "*.egg", "*.rar", "*.zip"); an extension that makes no
// file-name pattern is left out.
QStringList pocletArchives();

}  // namespace UTType

// The panel of an action: its title as the accept button, "<title>: 파일을
// 고르십시오." as the panel's title. Nothing when the user cancels.
std::optional<QList<QUrl>> choose(Action action, QWidget* parent = nullptr);

// One archive, then Works::sheet = preview(archive); a cancel changes nothing.
void openArchive(Works& works = Works::shared(), QWidget* parent = nullptr);

namespace Panels {

// Files and folders together, several at once; "선택" on the accept
// button and no message (the drop zone's panel).
std::optional<QList<QUrl>> chooseItems(QWidget* parent = nullptr);

}  // namespace Panels
