// The sheet in which one packing job is set up before it is queued: the
// archive's name (with the name it will really get), one archive per item,
// the password (optional, or required for a protected pack) and the
// destination. Its one outward effect is the job its pack button queues.
#pragma once

#include "model/PackForm.hpp"
#include "ui/SheetStyle.hpp"

#include <QList>
#include <QUrl>

class Destination;
class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Works;

class PackOptions : public SheetStyle::Sheet {
    Q_OBJECT

public:
    // A fresh sheet over `window` for the items; `works` gets the job.
    PackOptions(const QList<QUrl>& urls, bool requirePassword, Works& works, QWidget* window);
    ~PackOptions() override;

    // What the sheet holds now.
    const PackForm& form() const { return form_; }

    // Closing empties the password fields.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A toggle and a text field that write the form's field, then refresh.
    QCheckBox* toggle(const QString& text, const char* name, bool PackForm::*value);
    QLineEdit* field(const QString& placeholder, const char* name, QString PackForm::*value, QWidget* parent);
    void forgetPassword();
    // Shows the items that the current values call for.
    void refresh();
    // Closes the sheet, then queues the job.
    void pack();

    PackForm form_;
    Works& works_;

    QCheckBox* separate_ = nullptr;
    QWidget* nameGroup_ = nullptr;
    QLineEdit* name_ = nullptr;
    ElidedLabel* preview_ = nullptr;
    QCheckBox* protect_ = nullptr;
    QWidget* passwordGroup_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* mismatch_ = nullptr;
    Destination* destination_ = nullptr;
    QPushButton* pack_ = nullptr;
};
