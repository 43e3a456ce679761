// Each sheet value has its one dialog: the archive preview for `preview`, the
// pack options for `pack` and, with the password required, for
// `protectedPack`. Every sheet queues its job into the application's one
// work queue.
#include "ui/Sheets.hpp"

#include "ui/ArchivePreview.hpp"
#include "ui/PackOptions.hpp"

namespace Sheets {

QDialog* make(const WorkSheet& sheet, QWidget* window) {
    QDialog* dialog = nullptr;
    switch (sheet.kind) {
    case WorkSheet::Kind::preview: dialog = new ArchivePreview(sheet.url(), Works::shared(), window); break;
    case WorkSheet::Kind::pack: dialog = new PackOptions(sheet.urls, false, Works::shared(), window); break;
    case WorkSheet::Kind::protectedPack: dialog = new PackOptions(sheet.urls, true, Works::shared(), window); break;
    }
    dialog->setObjectName(sheet.id());
    return dialog;
}

}  // namespace Sheets
