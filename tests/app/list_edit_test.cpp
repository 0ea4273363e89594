// The coefficient edit with a long list: it draws the characters in view only, the picture
// Qt's line edit draws, scrolled as Qt scrolls, and maps the mouse to what it shows.
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <limits>

#include "app/list_edit.h"
#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

QString LongList(int taps) {
    QString list;
    for (int k = 0; k < taps; ++k) {
        if (k) list += u',';
        list += QString::number((k * 7919) % 60001 - 30000);
    }
    return list;
}

// The share of pixels that differ by more than `step` in some channel.
double DifferentShare(const QImage& a, const QImage& b, int step) {
    if (a.size() != b.size()) return 1;
    int64_t over = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > step)
                ++over;
        }
    return static_cast<double>(over) / (static_cast<double>(a.width()) * a.height());
}

class ListEditTest : public ::testing::Test {
  protected:
    void SetUp() override { App(); }
    // As the window makes its coefficient edit.
    static void Prepare(QLineEdit& edit, const QString& text) {
        QFont font = edit.font();
        font.setPixelSize(11);
        font.setStyleStrategy(QFont::PreferNoShaping);
        edit.setFont(font);
        edit.setTextMargins(-1, 0, -1, 0);
        edit.setMaxLength(std::numeric_limits<int>::max());
        edit.resize(150, 21);
        edit.setText(text);
        edit.setCursorPosition(0);
        edit.grab();
    }
};

TEST_F(ListEditTest, DrawsWhatQtDrawsFromTheCharactersInView) {
    const QString text = LongList(100000);
    ASSERT_GT(text.size(), 500000);
    QLineEdit plain;
    ListEdit list;
    Prepare(plain, text);
    Prepare(list, text);
    // The start, a jump to the end, a step back within the view, and back home.
    for (const int cursor :
         {0, static_cast<int>(text.size()), static_cast<int>(text.size()) - 3, 0, 7}) {
        plain.setCursorPosition(cursor);
        list.setCursorPosition(cursor);
        const QImage want = plain.grab().toImage();
        const QImage got = list.grab().toImage();
        // Ink where Qt has ink: after scrolling the glyphs' subpixel phase may differ (their
        // antialiased edges by up to about 100 of 255), so the step is 160.
        EXPECT_LT(DifferentShare(want, got, 160), 0.002) << "cursor " << cursor;
        EXPECT_GT(list.DrawnCharacters(), 10);
        EXPECT_LT(list.DrawnCharacters(), 40) << "cursor " << cursor;
    }
    // A short list is Qt's own drawing.
    ListEdit shortList;
    Prepare(shortList, QStringLiteral("3,0,-25,0,150,256*"));
    EXPECT_EQ(shortList.DrawnCharacters(), 18);
}

TEST_F(ListEditTest, MouseSelectsTheCharactersShown) {
    ListEdit list;
    const QString text = LongList(30000);
    Prepare(list, text);
    // The click goes to the character boundary nearest to it.
    const int middle = list.width() / 2;
    const int position = list.PositionAt(middle);
    EXPECT_GT(position, 5);
    EXPECT_LT(position, 25);
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(middle, 10));
    EXPECT_EQ(list.cursorPosition(), position);
    // A double click selects the number under the mouse.
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(middle, 10));
    const QString word = list.selectedText();
    ASSERT_FALSE(word.isEmpty());
    EXPECT_FALSE(word.contains(u','));
    EXPECT_EQ(text.mid(list.selectionStart(), word.size()), word);
    EXPECT_TRUE(list.selectionStart() == 0 || text[list.selectionStart() - 1] == u',');
    // At the end of the list the view follows the cursor; a click at the right edge is there.
    list.end(false);
    list.grab();
    EXPECT_GT(list.FirstShown(), text.size() - 40);
    EXPECT_EQ(list.PositionAt(list.width() - 4), text.size());
}

} // namespace
} // namespace corvane::testing
