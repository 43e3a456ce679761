// The label that cuts names in the middle, as a layout places it: however its
// text mixes scripts (Hangul is set in the fallback font when the primary
// font has none, as with the system's default DejaVu Sans), the label is as
// tall as the lines it lays out, keeps to its number of lines, cuts only
// when it must, and a name without spaces wraps inside itself.
#include "support/app_support.hpp"
#include "ui/ElidedLabel.hpp"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString twelve = QStringLiteral(
    "2024년 2분기 실적 보고서 최종본 (수정).docx, Quarterly_Report_Final_v3_reviewed.xlsx, 가족_사진_gpjy 제주도 "
    "여행.jpg, 회의록 2024-06-14 영업본부.txt, presentation-deck-for-the-board-meeting.pptx, 사진 모음, 계약서 "
    "스캔본.pdf, Screenshot 2024-06-14 at 10.31.22.png, 견적서_거래처_최종.hwp, notes.md, 설계 도면 v2 (검토 의견 "
    "반영).dwg, 마지막 항목.zip");

TEST(ElidedLabel, IsAsTallAsItsLinesAndCutsOnlyWhatDoesNotFit) {
    const QString longName = QStringLiteral("Report_") + QString(289, QLatin1Char('x')) + QStringLiteral(".txt");
    struct Case {
        const char* what;
        QString text;
        int maxLines;
        int lines;  // what it shows
        bool cut;
    };
    const Case cases[] = {
        {"a Latin name", QStringLiteral("report_gpjy.zip"), 1, 1, false},
        {"a mixed-script name", QStringLiteral("가족_사진_gpjy.zip"), 1, 1, false},
        {"twelve names on one line", twelve, 1, 1, true},
        {"twelve names on two lines", twelve, 2, 2, true},
        {"one name on two lines", QStringLiteral("보고서.txt"), 2, 1, false},
        {"a name without spaces, no limit", QStringLiteral("'") + longName + QStringLiteral("'을(를) 저장할 수 없습니다."),
         0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the window's body and the sheets are sized: as tall as their
        // layout says for their width.
        QWidget box;
        auto* layout = new QVBoxLayout(&box);
        auto* label = new ElidedLabel(c.maxLines);
        label->setText(c.text);
        layout->addWidget(label);
        layout->addStretch(1);
        box.resize(400, std::max(box.heightForWidth(400), box.sizeHint().height()));
        box.show();
        QApplication::processEvents();

        const apptest::Lines shown = apptest::laidOut(label->shownText(), label->font(), label->width());
        EXPECT_GE(label->height(), shown.height) << "the last line is cut";
        EXPECT_EQ(label->shownText().contains(QStringLiteral("…")), c.cut);
        if (c.maxLines > 0) {
            EXPECT_EQ(shown.count, c.lines);
        } else {
            // Wrapped inside the name, and as narrow as the window wants it.
            EXPECT_EQ(label->shownText(), c.text);
            EXPECT_GE(shown.count, 3);
            EXPECT_LT(label->minimumSizeHint().width(), 100);
        }
        if (c.cut) {
            EXPECT_TRUE(label->shownText().startsWith(c.text.left(8)));
            EXPECT_TRUE(label->shownText().endsWith(c.text.right(8)));
        }
    }
}

}  // namespace
