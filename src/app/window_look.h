#pragma once
// How the main window looks: the designed sizes, font and colours, and the texts it shows
// from the engine's strings. Shared by the files the window is made of.

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

class QLabel;

namespace corvane::look {

// The layout's design size: client area at 96 dpi (Qt's logical pixels).
inline constexpr int kDesignWidth = 387;
inline constexpr int kDesignHeight = 345;
inline constexpr int kLabelHeight = 13;
inline constexpr int kDesignAscent = 11; // Tahoma at 11 pixels
inline constexpr int kStatusIndent = 4;  // the status line's text from its frame

inline const QColor kRefusedBase(255, 96, 96);
inline const QColor kRedText(Qt::red);

// Tahoma at 11 pixels (8 pt at 96 dpi), or the default family where it is missing.
QFont DesignFont();
// `caption` with its access key underlined, as rich text.
QString UnderlinedAccessKey(const QString& caption);
// Labels were placed for the designed font's ascent; a font with a smaller ascent
// gets its text moved down so that it stays on the baseline of the edits beside it.
void AlignToDesignBaseline(QLabel* label);
QString Q(const std::string& s);
// Every reason the window shows passes through here: typed or read text in it may hold
// control characters or bytes that are not UTF-8.
QString Message(const std::string& s);

} // namespace corvane::look
