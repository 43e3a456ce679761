// The sheet that lists one archive: it reads the listing off the main thread,
// asks for the password when the listing needs one, shows a failure in
// words, and otherwise lets the user search the list, choose entries and a
// destination, and queue an unpack of everything or of the chosen entries.
#pragma once

#include "model/ArchiveListing.hpp"
#include "ui/SheetStyle.hpp"

#include <QUrl>

#include <optional>

class Destination;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class Works;

namespace preview {
class MemberList;
}

class ArchivePreview : public SheetStyle::Sheet {
    Q_OBJECT

public:
    // The body shown, the first that applies.
    enum class Body { password, failure, list, loading };

    // A fresh sheet over `window` for the archive; `works` gets the job. The
    // listing starts when the sheet is first shown.
    ArchivePreview(const QUrl& url, Works& works, QWidget* window);
    ~ArchivePreview() override;

    Body body() const;
    // The times "목록 열기" was pressed.
    int retries() const { return retry_; }

    // Closing drops a listing still on its way: its outcome shows nowhere.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Reads the listing, with the typed password when there is one.
    void load();
    void loaded(ArchiveListing::Outcome outcome, const std::optional<QString>& password);
    void search(const QString& query);
    void refresh();
    // Closes the sheet, then queues the unpack: everything, or the chosen rows.
    void unpack(bool chosenOnly);

    QUrl url_;
    Works& works_;
    ArchiveListing::Task task_;
    bool started_ = false;
    bool turkic_ = false;

    std::vector<Unpacker::Member> members_;
    std::vector<std::string> keys_;
    std::optional<QString> failure_;
    bool needsPassword_ = false;
    int retry_ = 0;
    std::optional<QString> unlocked_;

    QLabel* count_ = nullptr;
    QWidget* passwordBody_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* open_ = nullptr;
    QWidget* failureBody_ = nullptr;
    QLabel* warning_ = nullptr;
    ElidedLabel* failureText_ = nullptr;
    QWidget* listBody_ = nullptr;
    QLineEdit* query_ = nullptr;
    QListView* list_ = nullptr;
    preview::MemberList* model_ = nullptr;
    QLabel* nothing_ = nullptr;
    QPushButton* selectShown_ = nullptr;
    Destination* destination_ = nullptr;
    QWidget* loadingBody_ = nullptr;
    QPushButton* unpackAll_ = nullptr;
    QPushButton* unpackChosen_ = nullptr;
};
