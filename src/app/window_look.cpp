#include "app/window_look.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QStringList>

#include <algorithm>

#include "params/display_text.h"

namespace corvane::look {

// Tahoma 8 pt is what the layout was measured with. Debian's fonts-wine carries a
// metric-compatible Tahoma outside the fontconfig paths, so it is loaded directly.
// Only the regular face: its bold companion renders wide and thin at 11 pixels,
// while the bold that Qt derives from the regular face looks right.
QString DesignFontFamily() {
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
            return QStringLiteral("Tahoma");
        for (const char* dir : {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine",
                                "/usr/local/share/wine/fonts", "/opt/wine/share/wine/fonts"}) {
            const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath("tahoma.ttf"));
            if (id < 0) continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.front();
        }
        return QString();
    }();
    return family;
}

QFont DesignFont() {
    QFont font;
    const QString family = DesignFontFamily();
    if (!family.isEmpty()) font.setFamily(family);
    font.setPixelSize(11); // 8 pt at 96 dpi
    return font;
}

// A label whose access key has no target still shows the underlined letter but does
// nothing; Qt would print the "&" literally, so such labels are drawn as rich text.
QString UnderlinedAccessKey(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar ch = caption[i];
        if (ch == u'&' && i + 1 < caption.size()) {
            const QString next = QString(caption[++i]).toHtmlEscaped();
            out += caption[i] == u'&' ? next : QStringLiteral("<u>") + next + "</u>";
        } else {
            out += QString(ch).toHtmlEscaped();
        }
    }
    return out;
}

// Labels were placed for the designed font's ascent; a font with a smaller ascent
// gets its text moved down so that it stays on the baseline of the edits beside it.
void AlignToDesignBaseline(QLabel* label) {
    const int shift = std::max(0, kDesignAscent - label->fontMetrics().ascent());
    label->setContentsMargins(0, shift, 0, 0);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Message(const std::string& s) {
    return Q(EscapedText(s));
}

} // namespace corvane::look
