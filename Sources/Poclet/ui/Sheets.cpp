// Until the pack options and the archive preview exist, each sheet is a
// plain dialog with the right identity and a close button, so the window's
// presentation can be built and tested against it.
#include "ui/Sheets.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Sheets {

QDialog* make(const WorkSheet& sheet, QWidget* window) {
    auto* dialog = new QDialog(window);
    dialog->setObjectName(sheet.id());
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    QStringList names;
    for (const QUrl& url : sheet.urls) names << url.fileName();
    layout->addWidget(new QLabel(names.join(QStringLiteral(", ")), dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace Sheets
