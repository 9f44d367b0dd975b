// Syntax colouring by patterns.
#include "ui/URuleHighlighter.h"

#include "ui/UAppearance.h"

#include <algorithm>

namespace corvessa {

void TRuleHighlighter::AddRule(const QString& pattern, Qt::GlobalColor colour, bool bold, bool italic,
                               QRegularExpression::PatternOptions options) {
    QColor shown(colour);
    // The dark rule colours read on a light editor; on a dark one the same hues are lightened.
    constexpr int LightestDarkText = 200;
    if (DarkPaletteInUse())
        shown = QColor::fromHsl(shown.hslHue(), shown.hslSaturation(),
                                std::max(shown.lightness(), LightestDarkText));
    QTextCharFormat format;
    format.setForeground(shown);
    if (bold) format.setFontWeight(QFont::Bold);
    format.setFontItalic(italic);
    Rules_.emplace_back(QRegularExpression(pattern, options), format);
}

void TRuleHighlighter::highlightBlock(const QString& text) {
    for (const auto& [pattern, format] : Rules_) {
        auto matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), format);
        }
    }
}

} // namespace corvessa
