#pragma once
// The coefficient edit: a line edit that stays responsive with a list of a hundred
// thousand taps. Qt's line edit measures and draws its whole text at every repaint; above
// kLongText characters this one draws only the characters in view, scrolled as Qt scrolls,
// and maps the mouse to them itself. The text, editing, undo and the clipboard stay Qt's.

#include <QLineEdit>

namespace corvane {

class ListEdit : public QLineEdit {
  public:
    // Above this many characters the edit draws what is in view only.
    static constexpr qsizetype kLongText = 20000;

    explicit ListEdit(QWidget* parent = nullptr);

    // The characters the last repaint drew (all of them when the text is short).
    qsizetype DrawnCharacters() const { return drawn_; }
    // The first character in view while the text is long.
    qsizetype FirstShown() const { return first_; }
    // The text position nearest to x (widget coordinates) while the text is long.
    int PositionAt(int x) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    bool Long() const { return text().size() > kLongText; }
    QRect TextArea() const;
    void KeepCursorInView();

    qsizetype first_ = 0; // the first character in view
    double shift_ = 0;    // how much of it is scrolled out on the left, in pixels
    qsizetype drawn_ = 0;
    bool dragging_ = false;
    int anchor_ = 0;
};

} // namespace corvane
