// A QMessageBox with the two answers as its only buttons: the destructive one
// first, the default one last, as desktop dialogs order them.
#include "ui/QuitAlert.hpp"

#include "model/AppInfo.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace QuitAlert {

Answer ask(QWidget* parent) {
    QMessageBox box(parent && parent->isVisible() ? parent : nullptr);
    box.setObjectName(QStringLiteral("quitAlert"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(AppInfo::name());
    box.setText(QStringLiteral("아직 작업하고 있습니다"));
    box.setInformativeText(QStringLiteral("지금 끝내면 만들던 파일은 사라집니다. 원본은 그대로입니다."));
    // The message stands out over its explanation, which gets the width for
    // one line (Qt's message boxes run narrow).
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"
                                     "QLabel#qt_msgbox_informativelabel { min-width: 330px; }"));
    QPushButton* keep = box.addButton(QStringLiteral("계속 작업"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(QStringLiteral("그만두고 종료"), QMessageBox::DestructiveRole);
    keep->setObjectName(QStringLiteral("keepWorking"));
    quit->setObjectName(QStringLiteral("quitNow"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == quit ? Answer::quit : Answer::keepWorking;
}

}  // namespace QuitAlert
