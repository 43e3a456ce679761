// The row that chooses where results go, shared by the pack options and the
// archive preview: the chosen folder's path (or "원본과 같은 폴더" while none
// is chosen), "기본 위치" to go back to no choice, and "폴더 선택…" with a
// folders-only panel.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QPushButton;

class Destination : public QWidget {
    Q_OBJECT

public:
    explicit Destination(QWidget* parent = nullptr);

    // The chosen folder's path; none: results go where the job puts them.
    const std::optional<QString>& folder() const { return folder_; }
    void setFolder(const std::optional<QString>& folder);

signals:
    void folderChanged();

private:
    // Runs the folder panel modally; OK takes its folder, cancel keeps the
    // choice as it was.
    void choose();

    std::optional<QString> folder_;
    ElidedLabel* path_;
    QPushButton* reset_;
};
