// Syntax colouring by patterns.
#include "ui/URuleHighlighter.h"

namespace corvessa {

void TRuleHighlighter::AddRule(const QString& pattern, Qt::GlobalColor colour, bool bold, bool italic,
                               QRegularExpression::PatternOptions options) {
    QTextCharFormat format;
    format.setForeground(colour);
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
