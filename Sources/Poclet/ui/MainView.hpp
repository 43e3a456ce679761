// The main window's one screen, top to bottom: the header with the paste
// button, then a scrolling body with the message line, the drop zone, the
// action buttons and links (each also a drop target), the work list and the
// settings, and a closing note. It holds no work of its own: every action
// goes to Works or FinderShortcut, and it always shows their current state.
// It also presents the sheet that Works::sheet names.
#pragma once

#include "model/FinderShortcut.hpp"
#include "model/Works.hpp"

#include <QWidget>

#include <optional>

class DropZone;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Switch;
class WorkList;
class WorkRow;

class MainView : public QWidget {
    Q_OBJECT

public:
    MainView(Works& works, FinderShortcut& shortcut, QWidget* parent = nullptr);
    ~MainView() override;

    // The file manager's module that "확장 설정…" shows; the button is
    // enabled only while that file exists. The build names the installed one.
    void setExtensionModule(const QString& path);
    QString extensionModule() const { return module_; }

    // The dialog of the sheet presented now, or null.
    QDialog* sheetDialog() const { return dialog_; }
    // The sheet value that dialog was made for.
    const std::optional<WorkSheet>& presentedSheet() const { return presented_; }
    // The rows that have widgets (those near the part of the list in view),
    // in list order.
    QList<WorkRow*> rows() const;
    DropZone* dropZone() const { return zone_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* messageLine();
    QWidget* actions();
    QWidget* workList();
    QWidget* settings();

    void updateMessage();
    void updateList();
    void updateSheet();
    void updateShortcut();
    void updateExtension();
    void sheetFinished(QDialog* dialog);

    Works& works_;
    FinderShortcut& shortcut_;
    QString module_;

    QWidget* message_ = nullptr;
    QLabel* messageText_ = nullptr;
    DropZone* zone_ = nullptr;
    QLabel* hint_ = nullptr;
    WorkList* list_ = nullptr;
    QWidget* clear_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* conflict_ = nullptr;
    QPushButton* extension_ = nullptr;
    Switch* reveal_ = nullptr;
    Switch* login_ = nullptr;

    QDialog* dialog_ = nullptr;
    std::optional<WorkSheet> presented_;
};
